#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quellmar {
namespace {

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

TEST(LocalAppDataFolder, PrefersLocalAppDataThenXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string> local_app_data, xdg_data_home, home;
    std::string expected;  // empty: the error
  };
  const std::vector<Case> cases = {
      {"/data/local", "/data/xdg", "/home/u", "/data/local"},
      {std::nullopt, "/data/xdg", "/home/u", "/data/xdg"},
      {"", "/data/xdg", "/home/u", "/data/xdg"},
      // A relative folder would follow the current folder: it counts as not set.
      {"local", "/data/xdg", "/home/u", "/data/xdg"},
      {"./local", std::nullopt, "/home/u", "/home/u/.local/share"},
      {"local", std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share"},
      {std::nullopt, "relative/xdg", "/home/u", "/home/u/.local/share"},
      {std::nullopt, "", "/home/u", "/home/u/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    set_or_unset("LOCALAPPDATA", c.local_app_data);
    set_or_unset("XDG_DATA_HOME", c.xdg_data_home);
    set_or_unset("HOME", c.home);
    const auto folder = local_app_data_folder();
    if (c.expected.empty()) {
      ASSERT_FALSE(folder.has_value());
      EXPECT_EQ(folder.error(), "Windows LOCALAPPDATA is required");
    } else {
      ASSERT_TRUE(folder.has_value()) << c.expected;
      EXPECT_EQ(folder->string(), c.expected);
    }
  }
}

TEST(TempFolder, IsTmpdirElseTmp) {
  setenv("TMPDIR", "/scratch/me", 1);
  EXPECT_EQ(temp_folder().value().string(), "/scratch/me");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(temp_folder().value().string(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_folder().value().string(), "/tmp");
}

}  // namespace
}  // namespace quellmar
