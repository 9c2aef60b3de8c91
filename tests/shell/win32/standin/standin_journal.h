// How a test talks to the stand-in runtime inside the real program: it appends command lines to
// standin-commands.txt beside the DLL and reads what the stand-in saw in standin-log.txt there.
// Lines are UTF-8; each log line is written whole at once, so a reader never sees half of one.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmar::standin {

// The folder the stand-in DLL was loaded from, with a trailing separator.
[[nodiscard]] std::wstring own_folder();

class Journal {
 public:
  explicit Journal(const std::wstring& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  void line(std::string_view text);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The command lines the test has written so far, each handed out once; a line still being
// written (no newline yet) waits for the next read.
class CommandFile {
 public:
  explicit CommandFile(std::wstring path) : path_(std::move(path)) {}
  [[nodiscard]] std::vector<std::string> new_lines();

 private:
  std::wstring path_;
  LONGLONG offset_ = 0;
};

}  // namespace quellmar::standin
