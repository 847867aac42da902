# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE):
# refuses to build the Debian packages without dpkg-shlibdeps, which finds
# the libraries the two programs need. Without it CPack only warns and makes
# packages that depend on nothing but what packaging/CMakeLists.txt names.
cmake_policy(SET CMP0109 NEW)   # a program is what may be run
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(BRIMBLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT BRIMBLE_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "brimble: the Debian packages need dpkg-shlibdeps to find their library "
      "dependencies; install dpkg-dev (scripts/install-deps.sh test) and run cpack again")
  endif()
endif()
