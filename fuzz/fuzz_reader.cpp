// Fuzz target for the strict reader: any bytes either fail with a positioned message
// or read into records whose file form reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_writer.h"

using namespace quellmar;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_error(const std::string& error) { check(error.find(" at line ") != std::string::npos); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (auto data = read_data(text)) {
    const std::string written = write_file_form(*data);
    check(written.size() == file_form_size(*data));
    auto again = read_data(written);
    check(again.has_value());
    check(*again == *data);
    check(write_file_form(*again) == written);
    auto compact = read_data(write_compact(*data));
    check(compact.has_value() && *compact == *data);
  } else {
    check_error(data.error());
  }
  if (auto brief = read_brief(text)) {
    auto compact = read_brief(write_compact(*brief));
    check(compact.has_value() && *compact == *brief);
  } else {
    check_error(brief.error());
  }
  return 0;
}
