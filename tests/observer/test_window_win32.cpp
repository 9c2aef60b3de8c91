// A real Win32 window for the sampler's tests, built twice: as observer-test-window and as
// ApplicationFrameHost, the process that frames store-style applications.
//   observer-test-window TITLE                     one window in the foreground
//   ApplicationFrameHost TITLE --hosting PROGRAM   the same, and PROGRAM shows a child window in it
//   observer-test-window TITLE --hosted-in WINDOW  a child window of another process's window, as the
//                                                  core window of a store-style application sits in
//                                                  its frame; ends with that window's process
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

bool start_hosted(const wchar_t* program, HWND frame) {
  std::wstring line = L"\"" + std::wstring(program) + L"\" \"Core window\" --hosted-in " +
                      std::to_wstring(reinterpret_cast<INT_PTR>(frame));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 4) return 2;
  const std::wstring_view option = argc == 4 ? argv[2] : L"";
  if (argc == 4 && option != L"--hosting" && option != L"--hosted-in") return 2;
  HWND parent = nullptr;
  if (option == L"--hosted-in") parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[3], nullptr, 10)));

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"QuellmarTestWindow";
  RegisterClassW(&window_class);
  HWND window = parent != nullptr
                    ? CreateWindowExW(0, window_class.lpszClassName, argv[1], WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                                      parent, nullptr, window_class.hInstance, nullptr)
                    : CreateWindowExW(0, window_class.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                      10, 10, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 3;

  // The frame's process: its end takes the child window along, and with it this program.
  HANDLE frame_process = nullptr;
  if (parent != nullptr) {
    DWORD frame_pid = 0;
    GetWindowThreadProcessId(parent, &frame_pid);
    frame_process = OpenProcess(SYNCHRONIZE, FALSE, frame_pid);
    if (frame_process == nullptr) return 4;
  } else {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    if (option == L"--hosting" && !start_hosted(argv[3], window)) return 4;
  }
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(frame_process != nullptr ? 1 : 0, &frame_process, FALSE, INFINITE,
                                                  QS_ALLINPUT);
    if (frame_process != nullptr && woken == WAIT_OBJECT_0) return 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return 0;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}
