# The cloud render pass at 1280 x 720 on the headless OpenGL device: the reference settings against the
# default ones, frame times and PSNR. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_clouds_render
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_clouds_render.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_clouds_render PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
