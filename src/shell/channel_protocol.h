// The command channel's protocol, the same on every web view: what a call from the page's
// bridge looks like, the envelope every answer travels in, and the rule that each call is
// answered exactly once. No toolkit here; each shell only carries the texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_string.h"
#include "shell/piece_ledger.h"
#include "shell/shell.h"

namespace quellmar {

// One call as the bridge sends it: {"command":NAME,"args":{...},"held":ID}.
struct ParsedCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  // The reply whose value in pieces the page's bridge holds for this command (0: none).
  std::uint64_t held = 0;
};

// Why a call is refused before it reaches anyone; `name` is empty when it names no command.
struct CallRefusal {
  std::string name;
  std::string text;
};

[[nodiscard]] std::expected<ParsedCall, CallRefusal> parse_call(std::string_view message);

// {"ok":true,"value":JSON} or {"ok":false,"error":JSON}; an empty text stands for null.
[[nodiscard]] std::string reply_envelope(bool ok, std::string_view json_text);

// One call's way back to its promise. The first answer wins; a call that nobody answered
// is rejected when the last reference goes away, so the page never waits for ever. `deliver`
// gets each envelope text once, on whatever thread answered.
class ReplyOnce {
 public:
  using Deliver = std::function<void(std::string envelope)>;
  ReplyOnce(std::string command, Deliver deliver);
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce();

  void answer(bool ok, std::string_view json_text);
  // A value in pieces: the ledger writes the envelope for what the page holds.
  void answer(PieceLedger& ledger, std::uint64_t held, const ComposedJson& value);

 private:
  std::string command_;
  Deliver deliver_;
  std::atomic<bool> answered_{false};
};

// The shell's call for a parsed message, answered through `reply`; its pieces go through
// `ledger`, which must outlive every copy of the call's replies.
[[nodiscard]] ShellCall make_shell_call(ParsedCall parsed, std::shared_ptr<ReplyOnce> reply, PieceLedger& ledger);

// Where a call goes: a shell call ("plugin:...") to `window_call`, any other to the
// application's handler; one that nobody takes is rejected with "Command NAME not found".
void route_call(ShellCall& call, const std::function<void(ShellCall&)>& window_call,
                const Shell::CommandHandler& command_handler);

}  // namespace quellmar
