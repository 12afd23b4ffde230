# The editor's frame tick under an X server; see the program's head for the command.
if(TARGET AerochronLib AND NOT ORVEL_CPU_ONLY)
  orvel_benchmark(bench_tick
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tick.cpp
    DEPS AerochronLib)
  target_compile_definitions(bench_tick PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
