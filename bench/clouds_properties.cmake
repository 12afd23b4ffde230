if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_clouds_properties
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_clouds_properties.cpp
    DEPS OrvelClouds_MD)
endif()
