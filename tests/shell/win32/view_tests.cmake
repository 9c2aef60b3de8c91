# The WebView2 glue under Wine: the real host driven through stand-ins of the SDK's interfaces, the
# real loader without a runtime, and the system's SHA-256. None of them makes a window.
file(GLOB_RECURSE webview2_fixture_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../hashed-page/*)
quellmar_asset_table(quellmar_webview2_fixture_files FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/../hashed-page
  SYMBOL HASHED_FIXTURE_FILES DEPENDS ${webview2_fixture_files})

add_library(quellmar_fake_webview2 STATIC fake_webview2.cpp)
quellmar_target(quellmar_fake_webview2)
target_link_libraries(quellmar_fake_webview2 PUBLIC quellmar_shell)
target_include_directories(quellmar_fake_webview2 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

quellmar_test(NAME shell_webview2_host_test SOURCES view_win32_test.cpp
  LIBS quellmar_fake_webview2 quellmar_webview2_fixture_files quellmar_shell LABELS unit)

quellmar_test(NAME shell_webview2_loader_test SOURCES loader_win32_test.cpp LIBS quellmar_shell LABELS integration)
target_compile_definitions(shell_webview2_loader_test PRIVATE
  "QUELLMAR_TEST_WEBVIEW2_LOADER=L\"Z:${QUELLMAR_WEBVIEW2_LOADER}\"")
