if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_keyframer
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_keyframer.cpp
    DEPS OrvelClouds_MD)
endif()
