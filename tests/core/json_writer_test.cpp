#include "core/json_writer.h"

#include <gtest/gtest.h>

#include "core/json_reader.h"

namespace quellmar {
namespace {

TEST(FileForm, DefaultDataIsThirtySixBytes) {
  const std::string text = write_file_form(Data{});
  EXPECT_EQ(text, "{\n  \"briefs\": [],\n  \"sessions\": []\n}");
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(file_form_size(Data{}), 36u);
}

}  // namespace
}  // namespace quellmar
