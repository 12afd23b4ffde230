# The weather renderer's frame on the headless OpenGL device: PreRenderUpdate and Render of one 1280 x 720
# view, with the time of each profiling stage.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_weather
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_weather.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_weather PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
