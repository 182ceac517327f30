# Debian packages, built by CPack (the `package` workflow preset): selection-demo holds the
# program and its manual page; selection-browse, where it is built, the terminal program and its
# manual page; libselection-platform-dev the layer's headers, libraries and CMake package.
# Dependencies are worked out from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selection-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The selection-demo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Multi-row selection in a data-aware grid over an in-memory table")
set(CPACK_PACKAGE_CONTACT "selection-demo developers <selection-demo@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET selection-browse)
  list(APPEND CPACK_COMPONENTS_ALL Browser)
  set(CPACK_DEBIAN_BROWSER_PACKAGE_NAME selection-browse)
  set(CPACK_DEBIAN_BROWSER_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_BROWSER_PACKAGE_SHLIBDEPS ON)
  set(CPACK_COMPONENT_BROWSER_DESCRIPTION
      "Browses a table file or a SQLite table in a terminal: sorts, filters, selects and deletes its rows, the selection kept by record through every sort and filter.")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME selection-demo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libselection-platform-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(TARGET platform_sqlite)
  # The static SQLite layer links against the system's SQLite, found through its headers.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libsqlite3-dev (>= 3.31)")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Runs a data-aware grid over a four-row in-memory table, selects two rows and prints them.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "The layer under selection-demo: exceptions, checked console output, a data-set framework with an in-memory table, a data grid with a selection list, and table files and a data set over SQLite, as static libraries with a CMake package.")
include(CPack)
