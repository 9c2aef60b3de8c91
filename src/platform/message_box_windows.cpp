#include <windows.h>

#include "platform/message_box.h"
#include "platform/windows_text.h"

namespace quellmar {

void show_message(std::string_view text) {
  const std::wstring wide_text = widen(text);
  const std::wstring caption = widen(MESSAGE_CAPTION);
  MessageBoxW(nullptr, wide_text.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

}  // namespace quellmar
