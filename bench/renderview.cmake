# The editor's render view (renderer host, view widget, present step) under an X server; see the program's
# head for the command.
if(TARGET RenderViewWidget_MD AND NOT ORVEL_CPU_ONLY)
  orvel_benchmark(bench_renderview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_renderview.cpp
    DEPS RenderViewWidget_MD AerochronLib)
  target_compile_definitions(bench_renderview PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
