# A whole frame of the frame renderer at 1280 x 720 on the headless OpenGL device (sky, volumetric and 2D
# clouds, rain, terrain, HDR), with the frame time split by the GPU profiler's stages.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_frame
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frame.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_frame PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
