# What the Windows program takes from outside the repository, from the folder that scripts/setup
# fills: brotli's decoder, compiled from Debian's sources, and Microsoft's WebView2 SDK.
set(QUELLMAR_DEPS_DIR /opt/quellmar-deps CACHE PATH "The folder scripts/setup installs the Windows build's SDKs into")

# The page files are stored brotli-compressed; the Windows program carries the decoder.
set(quellmar_brotli_dir ${QUELLMAR_DEPS_DIR}/brotli-1.0.9/c)
if(NOT EXISTS ${quellmar_brotli_dir}/include/brotli/decode.h)
  message(FATAL_ERROR "brotli's sources are missing from ${QUELLMAR_DEPS_DIR}: run scripts/setup")
endif()
if(NOT TARGET quellmar_brotli_dec)
  file(GLOB quellmar_brotli_sources ${quellmar_brotli_dir}/common/*.c ${quellmar_brotli_dir}/dec/*.c)
  add_library(quellmar_brotli_dec STATIC ${quellmar_brotli_sources})
  target_include_directories(quellmar_brotli_dec SYSTEM PUBLIC ${quellmar_brotli_dir}/include)
endif()

# The WebView2 SDK, at the version the project file pins.
file(READ ${PROJECT_SOURCE_DIR}/cmake/deps/webview2.csproj quellmar_webview2_project)
string(REGEX MATCH "Include=\"Microsoft\\.Web\\.WebView2\" Version=\"([^\"]+)\"" _ "${quellmar_webview2_project}")
set(QUELLMAR_WEBVIEW2_VERSION ${CMAKE_MATCH_1})
set(QUELLMAR_WEBVIEW2_DIR ${QUELLMAR_DEPS_DIR}/nuget/microsoft.web.webview2/${QUELLMAR_WEBVIEW2_VERSION})
set(QUELLMAR_WEBVIEW2_LOADER ${QUELLMAR_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll)
set(QUELLMAR_WEBVIEW2_LICENSE ${QUELLMAR_WEBVIEW2_DIR}/LICENSE.txt)
if(QUELLMAR_WITH_SHELL AND NOT TARGET quellmar_webview2_sdk)
  foreach(needed build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt)
    if(NOT EXISTS ${QUELLMAR_WEBVIEW2_DIR}/${needed})
      message(FATAL_ERROR "The WebView2 SDK ${QUELLMAR_WEBVIEW2_VERSION} lacks ${needed} in ${QUELLMAR_WEBVIEW2_DIR}: "
                          "run scripts/setup (it restores the NuGet package Microsoft.Web.WebView2)")
    endif()
  endforeach()
  add_library(quellmar_webview2_sdk INTERFACE)
  # A system folder, so that the SDK's compiler pragmas are not our warnings; the compat folder
  # bridges the case of a header name that mingw-w64 spells in lower case.
  target_include_directories(quellmar_webview2_sdk SYSTEM INTERFACE ${QUELLMAR_WEBVIEW2_DIR}/build/native/include
                                                                   ${PROJECT_SOURCE_DIR}/src/shell/win32/compat)
  target_link_libraries(quellmar_webview2_sdk INTERFACE ole32 oleaut32 shlwapi uuid version)
endif()
