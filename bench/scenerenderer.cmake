# The scene renderer drawing lit meshes at 1280 x 720 on the headless OpenGL device.
# Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelScene_MD)
  orvel_benchmark(bench_scenerenderer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scenerenderer.cpp
    DEPS OrvelScene_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_scenerenderer PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
