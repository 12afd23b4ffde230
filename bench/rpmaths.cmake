if(TARGET OrvelCrossPlatform_MD)
  orvel_benchmark(bench_rpmaths SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_rpmaths.cpp DEPS OrvelCrossPlatform_MD)
endif()
