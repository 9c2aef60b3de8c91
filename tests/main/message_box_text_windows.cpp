// Prints the text of the message box titled "Quellmar" that another process shows, once it is
// there (at most 3 minutes, for a busy machine's Wine), as UTF-8 on standard output; exit code 1
// when none appears. The box is left open, for the test to answer as a person would.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/utf16.h"

namespace {

BOOL CALLBACK longest_static_text(HWND child, LPARAM found) {
  wchar_t class_name[16] = {};
  GetClassNameW(child, class_name, 16);
  if (lstrcmpiW(class_name, L"Static") != 0) return TRUE;
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
  auto& longest = *reinterpret_cast<std::wstring*>(found);
  if (text.size() > longest.size()) longest = text;
  return TRUE;
}

}  // namespace

int main() {
  for (int tries = 0; tries < 1800; ++tries) {
    // A message box is a dialog of the system's class "#32770".
    if (HWND box = FindWindowW(L"#32770", L"Quellmar"); box != nullptr && IsWindowVisible(box)) {
      std::wstring text;
      EnumChildWindows(box, longest_static_text, reinterpret_cast<LPARAM>(&text));
      const std::string utf8 =
          quellmar::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
      std::fwrite(utf8.data(), 1, utf8.size(), stdout);
      return 0;
    }
    Sleep(100);
  }
  std::fputs("no message box titled Quellmar\n", stderr);
  return 1;
}
