#include "main/ai_commands.h"

#include <memory>
#include <system_error>
#include <thread>

#include "core/json_string.h"
#include "main/ai_seam.h"
#include "main/args.h"

namespace quellmar {

namespace {

void refuse(CommandCall& call, std::string_view text) { call.reply(false, json_string(text)); }

// A record resolves the call; an interviewer failure rejects it with its {code, message} object.
template <class Record>
void answer(CommandCall& call, const std::expected<Record, ai::AiError>& result) {
  if (result) {
    call.reply(true, ai::to_json_text(*result));
  } else {
    call.reply(false, ai::to_json_text(result.error()));
  }
}

// The network commands run on a thread of their own, which owns the call. When no
// thread can be made, the call is still answered.
template <class Body>
void run_as_task(CommandCall call, Body body) {
  auto task = std::make_shared<CommandCall>(std::move(call));
  try {
    std::thread([task, body = std::move(body)]() mutable { body(*task); }).detach();
  } catch (const std::system_error&) {
    refuse(*task, "Could not start the request. Try again.");
  }
}

}  // namespace

void ai_status_command(const ai::AiState& ai, CommandCall call) {
  // A copy: the check shares nothing with the interviewer's state.
  run_as_task(std::move(call), [settings = ai.settings()](CommandCall& task) {
    ArgReader args(task.name, task.args);
    auto mode = args.string("mode");
    if (!mode) {
      return refuse(task, mode.error());
    }
    auto model = args.optional_string("model");
    if (!model) {
      return refuse(task, model.error());
    }
    answer(task, ai::provider_status(*mode, *model, settings));
  });
}

void ai_interview_command(ai::AiState& ai, CommandCall call) {
  run_as_task(std::move(call), [&ai](CommandCall& task) {
    auto decoded = decode_interview_request(task.args);
    if (!decoded) {
      return refuse(task, decoded.error());
    }
    answer(task, ai::run_interview(*decoded, ai));
  });
}

std::expected<ai::InterviewRequest, std::string> decode_interview_request(const nlohmann::json& args) {
  ArgReader reader("ai_interview", args);
  auto request = reader.member("request");
  if (!request) return std::unexpected(request.error());
  if (!(*request)->is_object()) {
    return std::unexpected(reader.refusal("request", describe_invalid_type(**request, "struct InterviewRequest")));
  }
  auto decoded = ai::read_interview_request(**request);
  if (!decoded) return std::unexpected(reader.refusal("request", decoded.error()));
  return std::move(*decoded);
}

void ai_cancel_command(ai::AiState& ai, CommandCall call) {
  ai::cancel_interview(ai);
  call.reply(true, "null");
}

}  // namespace quellmar
