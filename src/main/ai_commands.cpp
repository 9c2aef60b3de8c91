#include "main/ai_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/json_string.h"
#include "core/try.h"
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

// The arguments of ai_status.
struct StatusRequest {
  std::string mode;
  std::optional<std::string> model;
};

std::expected<StatusRequest, std::string> decode_status_request(const nlohmann::json& args) {
  const ArgReader reader("ai_status", args);
  StatusRequest request;
  QUELLMAR_TRY_ASSIGN(request.mode, reader.string("mode"));
  QUELLMAR_TRY_ASSIGN(request.model, reader.optional_string("model"));
  return request;
}

// The network commands run on a thread of their own, which owns the call, decodes its
// arguments into `decode`'s record and answers with what `body` makes of it. When no thread can
// be made, the call is still answered.
template <class Decode, class Body>
void run_as_task(CommandCall call, Decode decode, Body body) {
  auto task = std::make_shared<CommandCall>(std::move(call));
  try {
    std::thread([task, decode, body = std::move(body)]() mutable {
      auto request = decode(task->args);
      if (!request) {
        return refuse(*task, request.error());
      }
      answer(*task, body(*request));
    }).detach();
  } catch (const std::system_error&) {
    refuse(*task, "Could not start the request. Try again.");
  }
}

}  // namespace

void ai_status_command(const ai::AiState& ai, CommandCall call) {
  // A copy: the check shares nothing with the interviewer's state.
  run_as_task(std::move(call), decode_status_request, [settings = ai.settings()](const StatusRequest& request) {
    return ai::provider_status(request.mode, request.model, settings);
  });
}

void ai_interview_command(ai::AiState& ai, CommandCall call) {
  run_as_task(std::move(call), decode_interview_request,
              [&ai](const ai::InterviewRequest& request) { return ai::run_interview(request, ai); });
}

std::expected<ai::InterviewRequest, std::string> decode_interview_request(const nlohmann::json& args) {
  const ArgReader reader("ai_interview", args);
  QUELLMAR_TRY_ASSIGN(const nlohmann::json* request, reader.member("request"));
  if (!request->is_object()) {
    return std::unexpected(reader.refusal("request", describe_invalid_type(*request, "struct InterviewRequest")));
  }
  auto decoded = ai::read_interview_request(*request);
  if (!decoded) return std::unexpected(reader.refusal("request", decoded.error()));
  return std::move(*decoded);
}

void ai_cancel_command(ai::AiState& ai, CommandCall call) {
  ai::cancel_interview(ai);
  call.reply(true, "null");
}

}  // namespace quellmar
