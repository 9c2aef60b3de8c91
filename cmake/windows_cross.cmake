# What the Windows cross build needs beyond the toolchain file: the Win32 import libraries our
# Windows files call, nlohmann::json (header-only, taken from Debian's package without the rest of
# /usr/include), and GoogleTest compiled from Debian's sources.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -ladvapi32 -lbcrypt -lntdll -lwinhttp -lcrypt32")

set(quellmar_json_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${quellmar_json_include})
file(CREATE_LINK /usr/include/nlohmann ${quellmar_json_include}/nlohmann SYMBOLIC)
set(quellmar_json_config ${CMAKE_BINARY_DIR}/cross-config/nlohmann_json)
file(WRITE ${quellmar_json_config}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
  "    INTERFACE_INCLUDE_DIRECTORIES \"${quellmar_json_include}\")\n"
  "endif()\n")
file(WRITE ${quellmar_json_config}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3.11.2)\n"
  "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
  "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
  "else()\n"
  "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
  "endif()\n")
set(nlohmann_json_DIR ${quellmar_json_config} CACHE PATH "nlohmann_json for the cross build" FORCE)

if(QUELLMAR_BUILD_TESTS)
  set(QUELLMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its CMake files define the GTest:: aliases themselves.
  add_subdirectory(${QUELLMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# quellmar.exe's version block, icon and manifest.
enable_language(RC)

include(windows_deps)
