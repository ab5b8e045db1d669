# The header-only CLI11 for a cross-build: its headers only (cmake/windows.cmake).
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORV_HOST_HEADERS})
endif()
set(CLI11_FOUND TRUE)
