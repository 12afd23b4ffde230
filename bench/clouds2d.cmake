# The 2D cloud layer at 1280 x 720 (cube faces of 320, downscale 4) on the headless OpenGL device: its
# PreRenderUpdate (detail and coverage textures) and its Render of a view.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_clouds2d
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_clouds2d.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_clouds2d PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
