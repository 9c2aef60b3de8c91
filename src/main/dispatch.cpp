#include "main/dispatch.h"

#include <array>
#include <string_view>

#include "core/json_writer.h"
#include "core/try.h"
#include "main/ai_commands.h"
#include "main/app_state.h"
#include "main/args.h"
#include "main/check_mode.h"
#include "main/snapshot.h"
#include "main/workspace_commands.h"
#include "shell/window_actions.h"

namespace quellmar {

namespace {

// Text results go to the page as JSON strings, records as their compact JSON.
std::string value_text(const std::string& text) { return json_string(text); }
std::string value_text(const Brief& brief) { return write_compact(brief); }
std::string value_text(const Snapshot& snapshot) { return snapshot_json(snapshot); }

template <class T>
void answer(ReplyFn& reply, const std::expected<T, std::string>& result) {
  if (!result) {
    reply(false, json_string(result.error()));
  } else if constexpr (std::is_void_v<T>) {
    reply(true, "null");
  } else {
    reply(true, value_text(*result));
  }
}

void refuse(ReplyFn& reply, const std::string& text) { reply(false, json_string(text)); }

using Handler = void (*)(AppState&, ai::AiState&, CommandCall&, ReplyFn&);

void run_snapshot(AppState& app, ai::AiState&, CommandCall& call, ReplyFn& reply) {
  auto taken = snapshot(app);
  if (taken && call.reply_pieces) {
    call.reply_pieces(snapshot_pieces(*taken));
    return;
  }
  answer(reply, taken);
}

// The arguments of the commands that take some, each decoded into the record its body takes.
std::expected<std::string, std::string> decode_brief_json(const ArgReader& args) { return args.string("json"); }

std::expected<std::string, std::string> decode_id(const ArgReader& args) { return args.string("id"); }

std::expected<StartRequest, std::string> decode_start_request(const ArgReader& args) {
  StartRequest request;
  QUELLMAR_TRY_ASSIGN(request.brief_id, args.string("briefId"));
  QUELLMAR_TRY_ASSIGN(request.allowed_apps, args.strings("allowedApps"));
  QUELLMAR_TRY_ASSIGN(request.capture_titles, args.boolean("captureTitles"));
  QUELLMAR_TRY_ASSIGN(request.consent, args.boolean("consent"));
  return request;
}

// A command with arguments: refused with the text of the first that does not decode, else
// answered by its body.
template <auto Decode, auto Body>
void run_decoded(AppState& app, ai::AiState&, CommandCall& call, ReplyFn& reply) {
  auto args = Decode(ArgReader(call.name, call.args));
  if (!args) {
    return refuse(reply, args.error());
  }
  answer(reply, Body(app, *args));
}

void run_pause(AppState& app, ai::AiState&, CommandCall&, ReplyFn& reply) { answer(reply, pause_observation(app)); }
void run_resume(AppState& app, ai::AiState&, CommandCall&, ReplyFn& reply) { answer(reply, resume_observation(app)); }
void run_stop(AppState& app, ai::AiState&, CommandCall&, ReplyFn& reply) { answer(reply, stop_observation(app)); }

void run_finish_qa(AppState& app, ai::AiState&, CommandCall&, ReplyFn& reply) { answer(reply, finish_qa(app)); }

void run_ai_status(AppState&, ai::AiState& ai, CommandCall& call, ReplyFn& reply) {
  ai_status_command(ai, CommandCall{std::move(call.name), std::move(call.args), std::move(reply)});
}
void run_ai_interview(AppState&, ai::AiState& ai, CommandCall& call, ReplyFn& reply) {
  ai_interview_command(ai, CommandCall{std::move(call.name), std::move(call.args), std::move(reply)});
}
void run_ai_cancel(AppState&, ai::AiState& ai, CommandCall& call, ReplyFn& reply) {
  ai_cancel_command(ai, CommandCall{std::move(call.name), std::move(call.args), std::move(reply)});
}

struct Command {
  std::string_view name;
  Handler run;
  // The interviewer's commands are answered by their seam (some from a thread of their
  // own); every other call is answered here, exactly once, even when its handler throws.
  bool interviewer = false;
};

// Tested in this order; the first equal name wins.
constexpr std::array<Command, 14> COMMANDS{{
    {"snapshot", run_snapshot},
    {"import_brief", run_decoded<decode_brief_json, import_brief>},
    {"start_observation", run_decoded<decode_start_request, start_observation>},
    {"pause_observation", run_pause},
    {"resume_observation", run_resume},
    {"stop_observation", run_stop},
    {"delete_session", run_decoded<decode_id, delete_session>},
    {"delete_brief", run_decoded<decode_id, delete_brief>},
    {"export_session", run_decoded<decode_id, export_session>},
    {"save_export", run_decoded<decode_id, save_export>},
    {"finish_qa", run_finish_qa},
    {"ai_status", run_ai_status, true},
    {"ai_interview", run_ai_interview, true},
    {"ai_cancel", run_ai_cancel, true},
}};

}  // namespace

std::string not_found_reply(const std::string& name) { return json_string(command_not_found(name)); }

bool dispatch_invoke(AppState& app, ai::AiState& ai, CommandCall& call) {
  for (const Command& command : COMMANDS) {
    if (command.name != call.name) {
      continue;
    }
    ReplyFn reply = std::move(call.reply);
    if (command.interviewer) {
      command.run(app, ai, call, reply);
      return true;
    }
    bool answered = false;
    ReplyFn once = [&answered, &reply](bool ok, std::string json_text) {
      answered = true;
      reply(ok, std::move(json_text));
    };
    if (call.reply_pieces) {
      call.reply_pieces = [&answered, pieces = std::move(call.reply_pieces)](ComposedJson value) {
        answered = true;
        pieces(std::move(value));
      };
    }
    try {
      command.run(app, ai, call, once);
    } catch (...) {
      // A handler that threw has left the workspace lock poisoned; the call is still
      // answered once, with the text every later workspace call gets.
      if (!answered) {
        refuse(reply, WORKSPACE_BUSY);
      }
    }
    call.reply_pieces = nullptr;  // it refers to this frame
    return true;
  }
  return false;
}

}  // namespace quellmar
