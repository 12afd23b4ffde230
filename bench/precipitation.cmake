# Rain, snow and lightning on the headless OpenGL device at 1280 x 720: the rain's frame time by particle
# count, snow's, and a lightning strike at a storm's default shape and at the most the buffers hold.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_precipitation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_precipitation.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_precipitation PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
