// The parts of ai/http.h that do not depend on the HTTP client underneath.
#include "ai/http.h"

namespace quellmar::ai {
namespace {

constexpr int MAX_JSON_DEPTH = 127;

}  // namespace

AiError transport_error(const HttpFailure& failure, Side side) {
  switch (failure.kind) {
    case HttpFailure::Kind::interrupted:
      return failure.interruption.value_or(errors::CANCELLED);
    case HttpFailure::Kind::timed_out:
      return errors::TIMEOUT_TRANSPORT;
    case HttpFailure::Kind::setup:
      return errors::CONNECTION_ERROR;
    case HttpFailure::Kind::failed:
      break;
  }
  return side == Side::local ? errors::SERVICE_UNAVAILABLE : errors::API_UNREACHABLE;
}

std::optional<nlohmann::json> parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark is not JSON
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quellmar::ai
