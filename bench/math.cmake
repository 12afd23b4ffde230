if(TARGET OrvelMath_MD)
  orvel_benchmark(bench_math SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_math.cpp DEPS OrvelMath_MD)
endif()
