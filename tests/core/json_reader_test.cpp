#include "core/json_reader.h"

#include <gtest/gtest.h>

namespace quellmar {
namespace {

TEST(ReadData, ReportsTheFirstFaultWithItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `briefs` at line 1 column 2"},
      {"[[]]", "invalid length 1, expected struct Data with 2 elements at line 1 column 4"},
      {"{\"briefs\":[],\"sessions\":[]} x", "trailing characters at line 1 column 29"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = read_data(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quellmar
