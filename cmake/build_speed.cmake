# Shorter builds. Included by the root CMakeLists once every target exists.
#
# orv_test_programs: every program the tests run and nothing else, for the
# sanitizer builds, which run the tests but ship nothing: every target under
# tests/, and those of any other folder that defines a test (the benchmarks'
# short runs, the screenshot check; the programs a test starts, such as
# orvload, are their dependencies).
set(orv_test_targets)
function(orv_collect_test_targets dir)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/tests/" under_tests)
  if(under_tests EQUAL 0 OR tests)
    list(APPEND orv_test_targets ${targets})
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    orv_collect_test_targets(${subdir})  # adds to this scope's list
  endforeach()
  set(orv_test_targets ${orv_test_targets} PARENT_SCOPE)
endfunction()
orv_collect_test_targets(${PROJECT_SOURCE_DIR})
add_custom_target(orv_test_programs)
if(orv_test_targets)
  add_dependencies(orv_test_programs ${orv_test_targets})
endif()

# Without a compiler cache, precompiled headers for the header-only
# libraries that the most files include: GoogleTest's header is made once
# and shared by every test program; CLI11 (the heaviest: every command of
# orvload includes it) and Qt Widgets get one for their library. Off by
# default under a compiler launcher such as ccache, which cannot cache a
# file compiled with a precompiled header.
set(orv_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(orv_pch_default OFF)
endif()
option(ORV_PRECOMPILED_HEADERS "Precompile the heavy library headers" ${orv_pch_default})
if(NOT ORV_PRECOMPILED_HEADERS)
  return()
endif()

# The standard headers every part of the program uses.
set(orv_common_headers <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
  <string> <string_view> <vector>)

if(TARGET orv_cli)
  target_precompile_headers(orv_cli PRIVATE <CLI/CLI.hpp> <nlohmann/json.hpp>
    ${orv_common_headers})
endif()
if(TARGET orv_ui)
  target_precompile_headers(orv_ui PRIVATE <QtWidgets> ${orv_common_headers})
endif()

# Every test program that links GoogleTest, in every folder under tests/.
# A precompiled header serves only files compiled as it was (position
# independent the same way): the test programs all are.
set(orv_gtest_programs)
get_property(orv_test_dirs DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTY SUBDIRECTORIES)
foreach(dir ${orv_test_dirs})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND links MATCHES "GTest::")
      list(APPEND orv_gtest_programs ${target})
    endif()
  endforeach()
endforeach()
if(orv_gtest_programs)
  list(POP_FRONT orv_gtest_programs orv_gtest_pch_owner)
  target_precompile_headers(${orv_gtest_pch_owner} PRIVATE <gtest/gtest.h> ${orv_common_headers})
  foreach(target ${orv_gtest_programs})
    target_precompile_headers(${target} REUSE_FROM ${orv_gtest_pch_owner})
  endforeach()
endif()
