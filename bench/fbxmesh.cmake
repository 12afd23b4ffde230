# Render meshes of a loaded scene: DeformMesh of the skinned FBX sample of assimp-testmodels (linear and dual
# quaternion, with and without pushing the result into the render mesh) and BuildMesh on the headless OpenGL
# device. Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
if(TARGET AerochronFbx_MD AND TARGET OrvelOpenGL_MD)
  orvel_benchmark(bench_fbxmesh
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_fbxmesh.cpp
    DEPS AerochronFbx_MD OrvelOpenGL_MD)
  orvel_scene_samples(scene_samples)
  target_compile_definitions(bench_fbxmesh PRIVATE ORVEL_SCENE_SAMPLES="${scene_samples}"
                                                ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
endif()
