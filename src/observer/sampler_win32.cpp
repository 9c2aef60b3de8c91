// The foreground as Windows reports it, in this order: GetForegroundWindow, GetWindowThreadProcessId,
// then OpenProcess, QueryFullProcessImageNameW and CloseHandle for the window's process, and the title
// only for an allowed application with titles captured.
//
// A store-style application (Calculator, Settings, Photos) shows its window inside a frame that
// ApplicationFrameHost.exe owns; such a sample names the process of the hosted core window, the
// frame's child that another process owns, so that each of them can be scoped alone.
//
// The title is read with InternalGetWindowText, which copies the caption the system keeps for the
// window and sends it no message: GetWindowTextW would send WM_GETTEXT to a window of this very
// program, whose UI thread may be waiting for the workspace lock that the sampling thread holds.
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "observer/foreground_reader.h"
#include "observer/sampler.h"
#include "core/utf16.h"

namespace quellmar {
namespace {

constexpr DWORD PATH_BUFFER_UNITS = 32768;
constexpr int TITLE_BUFFER_UNITS = 257;
constexpr std::string_view FRAME_HOST = "applicationframehost.exe";

// The image path of the process, as valid UTF-8; nothing when it cannot be read.
std::optional<std::string> process_image_path(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return std::nullopt;
  std::array<char16_t, PATH_BUFFER_UNITS> path{};
  DWORD size = PATH_BUFFER_UNITS;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, reinterpret_cast<LPWSTR>(path.data()), &size);
  CloseHandle(process);
  if (!ok) return std::nullopt;
  return utf16_to_utf8({path.data(), std::min<DWORD>(size, PATH_BUFFER_UNITS)});
}

// The process of the frame's first child window that another process owns; 0 when there is none
// (the hosted application is still starting, or suspended).
DWORD hosted_process(HWND frame, DWORD frame_process) {
  struct Search {
    DWORD frame_process;
    DWORD found = 0;
  } search{frame_process};
  EnumChildWindows(
      frame,
      [](HWND child, LPARAM context) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        if (owner == 0 || owner == s.frame_process) return TRUE;
        s.found = owner;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Win32ForegroundReader final : public ForegroundReader {
 public:
  std::optional<std::string> image_path() override {
    window_ = GetForegroundWindow();
    if (window_ == nullptr) return std::nullopt;
    DWORD process_id = 0;  // stays 0 when the window has gone; OpenProcess then fails
    GetWindowThreadProcessId(window_, &process_id);
    std::optional<std::string> path = process_image_path(process_id);
    if (!path || process_name_from_path(*path) != FRAME_HOST) return path;
    if (const DWORD hosted = hosted_process(window_, process_id); hosted != 0) return process_image_path(hosted);
    return path;
  }

  // The frame's own caption, which is the one the user sees.
  std::optional<std::string> window_title() override {
    std::array<char16_t, TITLE_BUFFER_UNITS> title{};
    const int count = InternalGetWindowText(window_, reinterpret_cast<LPWSTR>(title.data()), TITLE_BUFFER_UNITS);
    if (count <= 0) return std::nullopt;
    return utf16_to_utf8({title.data(), std::min<std::size_t>(static_cast<std::size_t>(count), MAX_TITLE_UNITS)});
  }

 private:
  HWND window_ = nullptr;
};

}  // namespace

ForegroundSample sample_foreground(std::span<const std::string> allowed_apps, TitleCapture titles) {
  Win32ForegroundReader reader;
  return sample_with(reader, allowed_apps, titles);
}

}  // namespace quellmar
