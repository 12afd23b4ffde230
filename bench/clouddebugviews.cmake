# The cloud renderer's debug views and overlays on the headless OpenGL device at the editor's sizes: the
# cross sections, the auxiliary thumbnails and the world overlays, each a frame's drawing, the GPU waited for.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_clouddebugviews
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_clouddebugviews.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_clouddebugviews PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
