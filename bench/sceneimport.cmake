# Loading scene files through the scene provider (assimp's read and the model built from it), and assimp's
# read alone for comparison, on the sample scenes of assimp-testmodels.
if(TARGET AerochronFbx_MD)
  find_package(assimp REQUIRED)
  orvel_benchmark(bench_sceneimport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sceneimport.cpp
    DEPS AerochronFbx_MD assimp::assimp)
  orvel_scene_samples(scene_samples)
  target_compile_definitions(bench_sceneimport PRIVATE ORVEL_SCENE_SAMPLES="${scene_samples}")
endif()
