# The cloud renderer's per-frame work on its volume at the keyframer's default grid on the headless OpenGL
# device: PreRenderUpdate with the time moving (a rebuild every frame) and paused, the shadow and rain
# passes, and the query pass with 64 queries.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless (LP_NUM_THREADS sets
# llvmpipe's threads).
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_cloudvolumeupdate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cloudvolumeupdate.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_cloudvolumeupdate PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
