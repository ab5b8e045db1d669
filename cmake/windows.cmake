# What the build does differently for Windows, native or cross-built with
# MinGW-w64 (cmake/mingw-w64-x86_64.cmake). Included by the root CMakeLists
# after its options; does nothing elsewhere.
if(NOT WIN32)
  return()
endif()

if(ORV_SANITIZE)
  message(FATAL_ERROR "ORV_SANITIZE is not available for Windows builds")
endif()

# The Win32 layers call the wide (W) functions by name; these keep windows.h
# from defining min/max over std::min/std::max and pin the oldest Windows the
# program runs on (7).
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # MinGW's GCC 12 warns about memcpy overlap inside std::string's own
  # operator+ once it is inlined (a false alarm fixed in GCC 13).
  add_compile_options(-Wno-restrict)
endif()

if(MINGW)
  # The programs carry libgcc, libstdc++ and winpthread inside them, so they
  # run on a bare Windows (or Wine) without MinGW's DLLs beside them.
  add_link_options(-static)
endif()

# Debian has no MinGW build of GoogleTest, but it ships its sources: a
# cross-build compiles them as part of the project. A native build does the
# same when given GoogleTest's sources (-DORV_GTEST_SOURCE_DIR=...), so the
# tests and GoogleTest are made by the same compiler.
if(CMAKE_CROSSCOMPILING)
  set(ORV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build with the project")
endif()
if(ORV_BUILD_TESTS AND ORV_GTEST_SOURCE_DIR)
  if(NOT EXISTS ${ORV_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${ORV_GTEST_SOURCE_DIR} (Debian: googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # find_package(GTest) then finds the targets just made.
  list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows/modules)
  # Test programs cannot run at build time; list their tests when ctest runs,
  # through the emulator (Wine).
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# Programs built here run, at test time, under Wine in a prefix of this
# build folder's own (through the wrapper made here).
if(CMAKE_HOST_UNIX AND CMAKE_CROSSCOMPILING_EMULATOR)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# CLI11 and nlohmann/json are header-only. Their Debian package files would
# put /usr/include, with the Linux C library's headers, on the cross-compiler's
# path, so the cross-build sees only their own header folders.
set(ORV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(header_dir CLI nlohmann)
  if(EXISTS /usr/include/${header_dir} AND NOT EXISTS ${ORV_HOST_HEADERS}/${header_dir})
    file(MAKE_DIRECTORY ${ORV_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${header_dir} ${ORV_HOST_HEADERS}/${header_dir} SYMBOLIC)
  endif()
endforeach()
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/packages/CLI11 CACHE PATH "" FORCE)
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/packages/nlohmann_json CACHE PATH "" FORCE)
