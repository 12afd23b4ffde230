# The mixed-resolution compositor's passes and the depth-aware upsampling at 1280 x 720 on the headless OpenGL
# device. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_mixedresolution
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_mixedresolution.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_mixedresolution PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
