# Light probes on the headless OpenGL device through the weather renderer: a 128-texel probe's steady-state
# update (one face, its mip copies and the spherical harmonics), its first complete update (six faces) and
# the harmonics alone. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless
# LP_NUM_THREADS=8.
if(TARGET OrvelOpenGL_MD AND TARGET OrvelClouds_MD)
  orvel_benchmark(bench_probes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_probes.cpp
    DEPS OrvelClouds_MD OrvelOpenGL_MD)
  target_compile_definitions(bench_probes PRIVATE ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
