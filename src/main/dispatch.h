// The single entry for the page's command calls: picks the handler by name, decodes
// its named arguments and answers the call exactly once.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/composed_json.h"

namespace quellmar {

namespace ai {
class AiState;
}
struct AppState;

// Answers one call exactly once, from any thread. `json_text` is the JSON text of the
// value: ok=true resolves the page's promise with it, ok=false rejects it with it.
using ReplyFn = std::function<void(bool ok, std::string json_text)>;
// Resolves the page's promise with a value given in pieces; a channel that can carry
// them (the window's) sets it, and `snapshot` then answers through it instead of `reply`.
using PiecesReplyFn = std::function<void(ComposedJson value)>;

struct CommandCall {
  std::string name;
  nlohmann::json args;
  ReplyFn reply;
  PiecesReplyFn reply_pieces = {};
};

// For one of the 14 names: takes the call over (moves `reply` out), answers it now or
// from a task, returns true. Any other name: leaves the call untouched and returns
// false; the caller then rejects it with not_found_reply(name).
[[nodiscard]] bool dispatch_invoke(AppState& app, ai::AiState& ai, CommandCall& call);

// "Command NAME not found", as a JSON string ready to reject with.
[[nodiscard]] std::string not_found_reply(const std::string& name);

}  // namespace quellmar
