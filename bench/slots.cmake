if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_slots
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_slots.cpp
    DEPS OrvelClouds_MD)
endif()
