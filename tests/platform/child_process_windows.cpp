/*
 * Starts helper programs with CreateProcessW from a command line built for the C runtime's
 * splitting, then waits for their exit code or terminates them on destruction. spawn closes the
 * thread handle at once and hands back the process handle, which run_program or the destructor
 * closes.
 */
#include <windows.h>

#include <stdexcept>

#include "child_process.h"

namespace quellmar::test {
namespace {

std::wstring widen(const std::string& text) {
  // The first call, with no buffer, returns the length in wide characters; the second fills the
  // string. An empty text gives an empty result.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// One argument as the C runtime splits a command line: quoted, with backslashes doubled before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled and one more escapes
    // the quote, so a\"b becomes a\\\"b.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

PROCESS_INFORMATION spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& a : args) {
    line.push_back(L' ');
    append_quoted(line, widen(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the buffer itself; the program name
  // is passed apart, so no search path is used.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    throw std::runtime_error("could not start " + program.string());
  }
  CloseHandle(info.hThread);
  return info;
}

}  // namespace

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the name was cut short, so the buffer is doubled
    // (260, 520, ...) and the call repeated.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  PROCESS_INFORMATION info{};
  try {
    info = spawn(program, args);
  } catch (const std::runtime_error&) {
    return -1;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL ok = GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return ok ? static_cast<int>(code) : -1;
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION info = spawn(program, args);
  pid_ = info.dwProcessId;
  handle_ = info.hProcess;
}

RunningProgram::~RunningProgram() {
  TerminateProcess(handle_, 1);
  // The wait lets the process end fully before its handle is closed.
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
}

}  // namespace quellmar::test
