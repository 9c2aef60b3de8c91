#include "shell/channel_protocol.h"

#include <utility>

#include "shell/window_actions.h"

namespace quellmar {

std::expected<ParsedCall, CallRefusal> parse_call(std::string_view message) {
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  auto command = parsed.is_object() ? parsed.find("command") : parsed.end();
  if (!parsed.is_object() || command == parsed.end() || !command->is_string()) {
    return std::unexpected(CallRefusal{"", "A call must name its command."});
  }
  ParsedCall call;
  call.name = command->get<std::string>();
  if (auto given = parsed.find("args"); given != parsed.end() && !given->is_null()) {
    if (!given->is_object()) {
      return std::unexpected(
          CallRefusal{call.name, "invalid args for command `" + call.name + "`: the arguments must be an object"});
    }
    call.args = std::move(*given);
  }
  if (auto given = parsed.find("held"); given != parsed.end() && given->is_number_unsigned()) {
    call.held = given->get<std::uint64_t>();
  }
  return call;
}

std::string reply_envelope(bool ok, std::string_view json_text) {
  std::string text;
  text.reserve(json_text.size() + 24);
  text += ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  text += json_text.empty() ? std::string_view("null") : json_text;
  text += '}';
  return text;
}

ReplyOnce::ReplyOnce(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {}

ReplyOnce::~ReplyOnce() {
  if (!answered_.exchange(true)) {
    deliver_(reply_envelope(false, json_string("Command " + command_ + " was not answered")));
  }
}

void ReplyOnce::answer(bool ok, std::string_view json_text) {
  if (answered_.exchange(true)) {
    return;  // a call is answered once; later answers are dropped
  }
  deliver_(reply_envelope(ok, json_text));
}

void ReplyOnce::answer(PieceLedger& ledger, std::uint64_t held, const ComposedJson& value) {
  if (answered_.exchange(true)) {
    return;
  }
  deliver_(ledger.envelope(command_, held, value));
}

ShellCall make_shell_call(ParsedCall parsed, std::shared_ptr<ReplyOnce> reply, PieceLedger& ledger) {
  ShellPiecesReply pieces = [reply, held = parsed.held, &ledger](ComposedJson composed) {
    reply->answer(ledger, held, composed);
  };
  ShellReply whole = [reply = std::move(reply)](bool ok, std::string json_text) { reply->answer(ok, json_text); };
  return ShellCall{std::move(parsed.name), std::move(parsed.args), std::move(whole), std::move(pieces)};
}

void route_call(ShellCall& call, const std::function<void(ShellCall&)>& window_call,
                const Shell::CommandHandler& command_handler) {
  if (is_shell_call(call.name)) {
    window_call(call);
    return;
  }
  if (command_handler && command_handler(call)) {
    return;
  }
  call.reply(false, json_string(command_not_found(call.name)));
}

}  // namespace quellmar
