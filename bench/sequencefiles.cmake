# Saving and loading sequences of 1000 keyframes in the binary and text formats.
if(TARGET OrvelClouds_MD)
  orvel_benchmark(bench_sequencefiles
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_sequencefiles.cpp
    DEPS OrvelClouds_MD)
endif()
