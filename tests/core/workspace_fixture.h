// The folder fixture of the workspace file's tests.
#pragma once

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "core/workspace.h"
#include "fixtures.h"

namespace quellmar::testing {

namespace fs = std::filesystem;

inline constexpr const char* NEARLY_FULL =
    "The local workspace is nearly full. Stop observation and delete old sessions or briefs before continuing.";

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Data whose file form is exactly `size` bytes (at least that of one small brief).
inline Data data_of_size(std::size_t size) {
  Data data{{valid_brief()}, {}};
  const std::size_t base = file_form_size(data);
  data.briefs[0].answers.effort = std::string(size - base, 'x');
  return data;
}

class WorkspaceFile : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path() / "nested" / "root"; }
  fs::path file() const { return root() / "workspace.json"; }
  fs::path pending() const { return root() / "workspace.pending.json"; }

  // Loads and expects the failure text; the file must be left byte for byte.
  void expect_load_fails(const std::string& error) {
    std::error_code ec;
    const bool had_file = fs::is_regular_file(file(), ec);
    const std::string before = had_file ? read_bytes(file()) : "";
    auto loaded = load_workspace(root());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), error);
    if (had_file) {
      EXPECT_EQ(read_bytes(file()), before);
    }
  }

  TempDir dir;
};

}  // namespace quellmar::testing
