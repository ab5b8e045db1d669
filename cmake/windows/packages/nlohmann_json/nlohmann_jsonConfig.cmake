# The header-only nlohmann/json for a cross-build: its headers only (cmake/windows.cmake).
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ORV_HOST_HEADERS})
endif()
set(nlohmann_json_FOUND TRUE)
