# GoogleTest for the Windows cross build, compiled from Debian's sources (the packaged libraries are
# Linux ones). Gives the same GTest:: targets as find_package(GTest).
set(QUELLMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QUELLMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its CMake files define the GTest:: aliases themselves.
