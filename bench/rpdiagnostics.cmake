# The render platform's diagnostic drawing at 1280x720 on the headless OpenGL device: text and line batches.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD)
  orvel_benchmark(bench_rpdiagnostics
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_rpdiagnostics.cpp
    DEPS OrvelOpenGL_MD)
  target_compile_definitions(bench_rpdiagnostics PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
