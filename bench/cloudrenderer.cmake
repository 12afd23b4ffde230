# The cloud renderer on the headless OpenGL device: RestoreDeviceObjects, and RestoreDeviceObjects with the
# first generation of the four noise volumes at the default sizes.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless (LP_NUM_THREADS sets
# llvmpipe's threads).
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_cloudrenderer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cloudrenderer.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_cloudrenderer PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
