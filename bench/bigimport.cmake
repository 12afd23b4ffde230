# Imports at scale: 400,000 light keys in reverse order, and a generated binary FBX of 2M triangles with
# normals and UVs (its peak memory against the file's size, its time against assimp's own read).
if(TARGET AerochronFbx_MD)
  find_package(assimp REQUIRED)
  find_package(ZLIB REQUIRED)
  orvel_benchmark(bench_bigimport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bigimport.cpp
    DEPS AerochronFbx_MD assimp::assimp ZLIB::ZLIB)
endif()
