# The Windows window under Wine, with plain child windows or a stand-in for the web view where the
# web view goes. The suites that make windows share the Wine run's display, one at a time.
if(NOT TARGET quellmar_shell)
  return()
endif()

quellmar_test(NAME shell_frame_hit_test SOURCES frame_hit_test_test.cpp LIBS quellmar_shell LABELS unit)
quellmar_test(NAME shell_window_win32_tests SOURCES window_win32_test.cpp ui_tasks_win32_test.cpp
              LIBS quellmar_shell LABELS integration TIMEOUT 180 RESOURCE_LOCK wine_desktop)

# The shell whole, with a stand-in for the web view in place of the WebView2 glue.
set(shell_src ${PROJECT_SOURCE_DIR}/src/shell)
quellmar_test(NAME shell_win32_tests
              SOURCES shell_win32_test.cpp fake_webview2_host_win32.cpp ${shell_src}/shell.cpp
                      ${shell_src}/shell_win32.cpp ${shell_src}/window_win32.cpp ${shell_src}/ui_tasks_win32.cpp
                      ${PROJECT_BINARY_DIR}/src/shell/bridge_script.cpp
              LIBS quellmar_assets quellmar_core quellmar_platform quellmar_webview2_sdk ole32 dwmapi user32 gdi32
              LABELS integration TIMEOUT 180 RESOURCE_LOCK wine_desktop)
