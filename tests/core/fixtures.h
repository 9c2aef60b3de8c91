// Records and folders shared by the core's tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "core/records.h"
#include "core/workspace.h"

namespace quellmar::testing {

// "prefix" followed by the number (spelled out so that GCC 12 sees no overlapping copy).
template <class Number>
std::string numbered(std::string_view prefix, Number n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// A brief that passes every check of an import.
inline Brief valid_brief(std::string id = "brief-1") {
  Brief b;
  b.schema_version = 1;
  b.id = std::move(id);
  b.title = "Monthly invoices";
  b.created_at = "2026-10-04T12:00:00Z";
  b.status = "draft";
  b.mode = "adaptive-guide";
  b.answers.task = "Send the invoices";
  b.steps = {"Open the sheet", "Send"};
  b.open_questions = {"Who approves?"};
  return b;
}

inline Session stopped_session(std::string id, const Brief& brief) {
  Session s;
  s.id = std::move(id);
  s.brief = brief;
  s.started_at = "2026-10-04T12:00:00+00:00";
  s.stopped_at = "2026-10-04T13:00:00+00:00";
  s.status = "stopped";
  s.allowed_apps = {"excel.exe"};
  s.events = {Event{"2026-10-04T12:00:00+00:00", "started", {}, {}},
              Event{"2026-10-04T13:00:00+00:00", "stopped", {}, {}}};
  return s;
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / (numbered("quellmar-core-test-", rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quellmar::testing
