if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_cloudvolume
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_cloudvolume.cpp
    DEPS OrvelClouds_MD)
endif()
