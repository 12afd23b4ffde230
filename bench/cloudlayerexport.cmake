# The cloud layer export of the default grid with a quarter of its voxels filled, on the headless OpenGL
# device: building the box mesh, writing it as an ASCII FBX file, and both. Run with LIBGL_ALWAYS_SOFTWARE=1
# GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD AND TARGET AerochronFbx_MD)
  orvel_benchmark(bench_cloudlayerexport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cloudlayerexport.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD AerochronFbx_MD)
  target_compile_definitions(bench_cloudlayerexport PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
