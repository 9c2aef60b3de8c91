// What the Windows files of core/os.h share inside the core: a handle that closes itself, the forms
// of a path the W functions are given, and the wait for another program that holds a file.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>

namespace quellmar::os::detail {

// Closes the handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now and reports the result, for writes whose close may fail.
  bool close() {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

std::unexpected<std::string> last_error();
bool is_not_found(DWORD code);

// The path as the W functions take it: unchanged, or in the \\?\ form once it is longer than a plain
// path may be.
std::wstring long_form(const std::filesystem::path& path);

// The reparse tag of the entry itself, 0 where it has none or cannot be looked at.
DWORD reparse_tag_of(const std::wstring& name);

// The name the system gives the open file in the form `flags` ask for, or its refusal's code.
std::expected<std::wstring, DWORD> final_name(HANDLE file, DWORD flags);

// Sleeps for the `attempt`-th wait of a retry; false once the waits are used up (945 ms in all).
bool wait_for_holder(int attempt);

// Runs `attempt` (which returns 0 or the system's error code) until it succeeds, fails for a reason
// that does not go away (`can_go_away(code)` says), or the waits are used up; the result is 0 or the
// first refusal's code.
template <class CanGoAway, class Attempt>
DWORD retry_while(CanGoAway can_go_away, Attempt attempt) {
  const DWORD first = attempt();
  if (first == 0 || !can_go_away(first)) return first;
  for (int waited = 0; wait_for_holder(waited); ++waited) {
    const DWORD code = attempt();
    if (code == 0) return 0;
    if (!can_go_away(code)) return code;
  }
  return first;
}

// The same for an attempt on the file `name`, which is looked at after a refusal.
bool can_go_away(DWORD code, const std::wstring& name);
template <class Attempt>
DWORD retry_while_held(const std::wstring& name, Attempt attempt) {
  return retry_while([&](DWORD code) { return can_go_away(code, name); }, attempt);
}

}  // namespace quellmar::os::detail
