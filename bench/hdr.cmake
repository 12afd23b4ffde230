# The HDR post-process at 1280 x 720 on the headless OpenGL device (tone map, bright pass and blur).
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD)
  orvel_benchmark(bench_hdr
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_hdr.cpp
    DEPS OrvelOpenGL_MD)
  target_compile_definitions(bench_hdr PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
