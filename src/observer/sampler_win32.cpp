// The foreground as Windows reports it. Each call below is made at most once per sample, in this order:
// GetForegroundWindow, GetWindowThreadProcessId, OpenProcess, QueryFullProcessImageNameW, CloseHandle,
// and GetWindowTextW only for an allowed application with titles captured.
#include <windows.h>

#include <algorithm>
#include <array>

#include "observer/foreground_reader.h"
#include "observer/sampler.h"
#include "observer/utf16.h"

namespace quellmar {
namespace {

constexpr DWORD PATH_BUFFER_UNITS = 32768;
constexpr int TITLE_BUFFER_UNITS = 257;

class Win32ForegroundReader final : public ForegroundReader {
 public:
  std::optional<std::string> image_path() override {
    window_ = GetForegroundWindow();
    if (window_ == nullptr) return std::nullopt;
    DWORD process_id = 0;  // stays 0 when the window has gone; OpenProcess then fails
    GetWindowThreadProcessId(window_, &process_id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return std::nullopt;
    std::array<char16_t, PATH_BUFFER_UNITS> path{};
    DWORD size = PATH_BUFFER_UNITS;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, reinterpret_cast<LPWSTR>(path.data()), &size);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    return utf16_to_utf8({path.data(), std::min<DWORD>(size, PATH_BUFFER_UNITS)});
  }

  std::optional<std::string> window_title() override {
    std::array<char16_t, TITLE_BUFFER_UNITS> title{};
    const int count = GetWindowTextW(window_, reinterpret_cast<LPWSTR>(title.data()), TITLE_BUFFER_UNITS);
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
