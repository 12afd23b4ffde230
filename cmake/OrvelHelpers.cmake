# orvel_library(NAME folder SOURCES ... DEPS ...)
# A shared library whose headers are included as "platform/base/xxx.h" or "clouds/render/xxx.h".
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ORVEL_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
endfunction()

# orvel_test(NAME SOURCES ... DEPS ... [GL] [LABELS ...])
# One GoogleTest program. GL tests are labelled "gl" so the sanitizer build can leave them out.
function(orvel_test name)
  cmake_parse_arguments(ARG "GL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(ARG_GL AND ORVEL_CPU_ONLY)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${ORVEL_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  # Every test source includes the test framework; compiling it once per program saves most of the
  # build time of the test programs.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  target_compile_definitions(${name} PRIVATE
    ORVEL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ORVEL_SOURCE_ROOT="${ORVEL_SOURCE_ROOT}")
  set(labels ${ARG_LABELS})
  if(ARG_GL)
    list(APPEND labels gl)
  else()
    list(APPEND labels cpu)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# orvel_scene_samples(VAR)
# The folder of the sample scenes of Debian's assimp-testmodels (FBX/, OBJ/, ...), as dpkg lists the package;
# "" when it is not installed (scripts/setup.sh installs it).
function(orvel_scene_samples var)
  execute_process(COMMAND dpkg -L assimp-testmodels OUTPUT_VARIABLE listed ERROR_QUIET)
  string(REGEX MATCH "[^\n]*/FBX/box\\.fbx" box "${listed}")
  set(dir "")
  if(box)
    get_filename_component(dir "${box}" DIRECTORY)
    get_filename_component(dir "${dir}" DIRECTORY)
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
