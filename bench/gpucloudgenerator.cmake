# The GPU cloud generator on the headless OpenGL device: a complete fill of one texture slot at the
# keyframer's default grid, and the per-frame cost of the fill spread over frames.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless (LP_NUM_THREADS sets
# llvmpipe's threads).
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_gpucloudgenerator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gpucloudgenerator.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_gpucloudgenerator PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
