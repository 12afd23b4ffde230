if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_storms
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_storms.cpp
    DEPS OrvelClouds_MD)
endif()
