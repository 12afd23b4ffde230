# The fluid solver on the headless OpenGL device: one SimulationStep at the keyframer's default grid
# (128 x 128 x 16), and a reset. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
# EGL_PLATFORM=surfaceless (LP_NUM_THREADS sets llvmpipe's threads).
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_fluidsolver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_fluidsolver.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_fluidsolver PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
