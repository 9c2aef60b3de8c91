// What the application code needs of the window shell, without any toolkit type:
// the desktop shell and the headless driver both implement it.
#pragma once

#include <string_view>

namespace quellmar {

struct AppControl {
  // Ends the event loop; then the final exit event runs (write_qa_result) and the
  // process ends with `code`. Safe to call from any thread.
  virtual void request_exit(int code) = 0;
  // Hides the window with this label. Returns false only when such a window exists
  // and could not be hidden; no window of that label is no failure.
  virtual bool hide_window(std::string_view label) = 0;
  virtual ~AppControl() = default;
};

}  // namespace quellmar
