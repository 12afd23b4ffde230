# The sky on the headless OpenGL device: the per-frame work of one view (sky-view table, scattering volume,
# background at 1280 x 720), its parts, the rebuild of the atmosphere's tables, and the CPU light queries.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelSky_MD)
  orvel_benchmark(bench_sky
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sky.cpp
    DEPS OrvelSky_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_sky PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
