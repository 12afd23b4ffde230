# The editor's start-up, the program started in its run folder under an X server; see the program's head for
# the command.
if(TARGET Aerochron AND TARGET AerochronRunFolder AND NOT ORVEL_CPU_ONLY)
  orvel_benchmark(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  add_dependencies(bench_startup Aerochron AerochronRunFolder)
  target_compile_definitions(bench_startup PRIVATE AEROCHRON_PROGRAM="$<TARGET_FILE:Aerochron>"
                                                   AEROCHRON_RUN_FOLDER="${CMAKE_BINARY_DIR}/run")
endif()
