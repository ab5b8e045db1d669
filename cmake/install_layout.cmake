# Where `cmake --install` puts each kind of file, and where the installed
# programs look for theirs: relative to their own folder, so a package
# unpacked under any prefix (or a copied zip) finds everything. Included by
# the root CMakeLists before the targets; packaging/ installs by these paths,
# and core/install_layout.h.in hands the program the relative ones.
include(GNUInstallDirs)

if(WIN32)
  # Everything in one folder, as the zip has it: the language DLLs are found
  # beside the program by the platform's own library search.
  set(ORV_INSTALL_BIN_DIR .)
  set(ORV_INSTALL_LANGUAGE_DIR .)
  set(ORV_INSTALL_DATA_DIR .)
  set(ORV_INSTALL_TRANSLATIONS_DIR .)
  set(ORV_INSTALL_DOC_DIR .)
else()
  set(ORV_INSTALL_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  # Private libraries: nothing but the programs loads them.
  set(ORV_INSTALL_LANGUAGE_DIR ${CMAKE_INSTALL_LIBDIR}/orvloader)
  set(ORV_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/orvloader)
  set(ORV_INSTALL_TRANSLATIONS_DIR ${ORV_INSTALL_DATA_DIR}/translations)
  set(ORV_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvloader)
endif()

# The folders as seen from the programs' folder. Any prefix does: only the
# relation between the folders is kept.
foreach(kind LANGUAGE TRANSLATIONS)
  file(RELATIVE_PATH from_bin /orv-prefix/${ORV_INSTALL_BIN_DIR}
       /orv-prefix/${ORV_INSTALL_${kind}_DIR})
  if(from_bin STREQUAL "")
    set(from_bin .)
  endif()
  set(ORV_${kind}_DIR_FROM_BIN ${from_bin})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/core/install_layout.h.in
  ${PROJECT_BINARY_DIR}/generated/core/install_layout.h @ONLY)
