# The WebView2 glue under Wine: the real host driven through stand-ins of the SDK's interfaces, the
# real loader without a runtime, and the system's SHA-256. None of them makes a window.
file(GLOB_RECURSE webview2_fixture_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../hashed-page/*)
quellmar_asset_table(quellmar_webview2_fixture_files FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/../hashed-page
  SYMBOL HASHED_FIXTURE_FILES DEPENDS ${webview2_fixture_files})

add_library(quellmar_fake_webview2 STATIC fake_webview2.cpp)
quellmar_target(quellmar_fake_webview2)
target_link_libraries(quellmar_fake_webview2 PUBLIC quellmar_webview2_sdk)
target_include_directories(quellmar_fake_webview2 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)

# The same stand-ins as a runtime for the real program under Wine: a WebView2Loader.dll of the
# tests (standin/), put beside a copy of quellmar.exe by the tests that run it, never into the
# program's own folder. It carries its C++ runtime, as the program does.
add_library(quellmar_webview2_standin SHARED standin/standin_exports.cpp standin/standin_runtime.cpp
  standin/standin_commands.cpp standin/standin_journal.cpp standin/WebView2Loader.def)
quellmar_target(quellmar_webview2_standin)
target_link_libraries(quellmar_webview2_standin PRIVATE quellmar_fake_webview2 quellmar_platform user32 gdi32 ole32)
target_link_options(quellmar_webview2_standin PRIVATE -static)
set_target_properties(quellmar_webview2_standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin)

quellmar_test(NAME shell_webview2_host_test SOURCES view_win32_test.cpp
  LIBS quellmar_fake_webview2 quellmar_webview2_fixture_files quellmar_shell LABELS unit)

quellmar_test(NAME shell_webview2_loader_test SOURCES loader_win32_test.cpp LIBS quellmar_shell LABELS integration)
target_compile_definitions(shell_webview2_loader_test PRIVATE
  "QUELLMAR_TEST_WEBVIEW2_LOADER=L\"Z:${QUELLMAR_WEBVIEW2_LOADER}\"")
