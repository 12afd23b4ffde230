# The render platform on the headless OpenGL device: effect builds (cold and from the program cache) and one
# compute dispatch with its barrier. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET OrvelOpenGL_MD)
  orvel_benchmark(bench_renderplatform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_renderplatform.cpp
    DEPS OrvelOpenGL_MD)
  target_compile_definitions(bench_renderplatform PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
