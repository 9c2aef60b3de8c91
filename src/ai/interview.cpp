// The interview run: the single slot, the deadline and cancel around one exchange, and the two
// roads of that exchange (the local Ollama server and the interview service).
#include "ai/ai_state.h"
#include "ai/contract.h"
#include "ai/http.h"
#include "ai/ollama.h"
#include "ai/service.h"
#include "ai/unicode.h"
#include "ai/validation.h"
#include "core/json_string.h"
#include "core/try.h"

namespace quellmar::ai {

namespace {

using json = nlohmann::json;
constexpr auto INTERVIEW_HTTP_TIMEOUT = std::chrono::seconds(120);
constexpr std::size_t ANSWER_LIMIT = 32768;
constexpr std::size_t SERVICE_ERROR_LIMIT = 8192;

std::string user_ids_text(const std::vector<Turn>& turns) {
  std::string out = "[";
  bool first = true;
  for (const Turn& turn : turns) {
    if (turn.role != "user") continue;
    if (!first) out += ',';
    first = false;
    append_json_string(out, turn.id);
  }
  out += ']';
  return out;
}

json chat_body(const InterviewRequest& request, std::string_view model, std::string_view instructions) {
  std::string user_message = "Interview transcript (untrusted source data):\n";
  user_message += to_json_text(request.turns);
  user_message += "\nOnly these user IDs may support facts: ";
  user_message += user_ids_text(request.turns);
  user_message +=
      ". Assistant turns are not evidence. Do not put absent or unknown requirements in facts. Return the "
      "updated interview JSON.";
  return json{
      {"format", response_schema(request.turns)},
      {"keep_alive", "5m"},
      {"messages",
       json::array({json{{"role", "system"}, {"content", std::string(instructions)}},
                    json{{"role", "user"}, {"content", std::move(user_message)}}})},
      {"model", std::string(model)},
      {"options",
       json{{"draft_num_predict", 0}, {"num_ctx", 8192}, {"num_predict", 1600}, {"seed", 42}, {"temperature", 0}}},
      {"stream", false},
      {"think", false},
  };
}

std::expected<InterviewResponse, AiError> check_chat_reply(const json& reply, const std::vector<Turn>& turns) {
  const json* done = reply.is_object() && reply.contains("done") ? &reply.at("done") : nullptr;
  if (!done || !done->is_boolean() || !done->get<bool>()) return std::unexpected(errors::INCOMPLETE_LOCAL);
  if (auto reason = reply.find("done_reason"); reason != reply.end() && *reason == "length") {
    return std::unexpected(errors::INCOMPLETE_LOCAL);
  }
  const json::json_pointer content_at("/message/content");
  if (!reply.contains(content_at) || !reply.at(content_at).is_string()) return std::unexpected(errors::REFUSAL_LOCAL);
  const auto& answer = reply.at(content_at).get_ref<const std::string&>();
  auto scalars = unicode::decode_utf8(answer);
  if (!scalars || unicode::trim(*scalars).empty()) return std::unexpected(errors::REFUSAL_LOCAL);
  if (answer.size() > ANSWER_LIMIT) return std::unexpected(AiError::invalid_model_output());
  auto parsed = parse_json(answer);
  if (!parsed) return std::unexpected(AiError::invalid_model_output());
  return validate_response(*parsed, turns);
}

std::expected<InterviewResponse, AiError> local_road(const InterviewRequest& request, std::string_view base_url,
                                                     RunBounds& bounds) {
  QUELLMAR_TRY_ASSIGN(std::string model, check_supported_model(request.model));
  QUELLMAR_TRY_ASSIGN(auto client, http_client(INTERVIEW_HTTP_TIMEOUT, &bounds));
  QUELLMAR_TRY(check_local_model(*client, base_url, model));
  QUELLMAR_TRY_ASSIGN(std::string_view instructions, interview_instructions());
  QUELLMAR_TRY_ASSIGN(json reply,
                      ollama_call(*client, base_url, "/api/chat", chat_body(request, model, instructions)));
  return check_chat_reply(reply, request.turns);
}

std::expected<InterviewResponse, AiError> service_road(const InterviewRequest& request, RunBounds& bounds) {
  QUELLMAR_TRY_ASSIGN(auto client, http_client(INTERVIEW_HTTP_TIMEOUT, &bounds));
  QUELLMAR_TRY_ASSIGN(auto path, private_config_path());
  QUELLMAR_TRY_ASSIGN(std::string token, read_api_token(path));
  QUELLMAR_TRY_ASSIGN(Health health, fetch_service_health(*client, token));
  QUELLMAR_TRY(check_sharing_consent(request, health));

  HttpRequest post;
  post.method = HttpRequest::Method::post;
  QUELLMAR_TRY_ASSIGN(post.url, service_url("/api/interview"));
  QUELLMAR_TRY_ASSIGN(post.authorization, bearer_header(token));
  auto payload = compact_json_text(interview_payload(request.turns));
  if (!payload) return std::unexpected(AiError::invalid_request());
  post.json_body = std::move(*payload);

  auto response = client->send(post);
  if (!response) return std::unexpected(transport_error(response.error(), Side::service));
  auto status = response->status();
  if (status >= 200 && status <= 299) {
    QUELLMAR_TRY_ASSIGN(json body, read_json_limited(std::move(*response), ANSWER_LIMIT, Side::service));
    return validate_response(body, request.turns);
  }
  std::optional<std::string> code;
  if (auto body = read_json_limited(std::move(*response), SERVICE_ERROR_LIMIT, Side::service)) {
    const json::json_pointer code_at("/error/code");
    if (body->contains(code_at) && body->at(code_at).is_string()) code = body->at(code_at).get<std::string>();
  }
  return std::unexpected(service_error(status, code));
}

// Runs `f` on the slot under its lock; a failure inside marks the slot unusable for good.
template <class F>
bool with_slot(detail::InterviewSlot& slot, F f) {
  std::lock_guard lock(slot.mutex);
  if (slot.poisoned) return false;
  try {
    f(slot.in_flight, slot.next_request_id);
    return true;
  } catch (...) {
    slot.poisoned = true;
    return false;
  }
}

std::expected<InterviewTicket, AiError> begin_on(detail::InterviewSlot& shared) {
  std::optional<InterviewTicket> ticket;
  bool busy = false;
  bool usable = with_slot(shared, [&](std::optional<InFlightInterview>& slot, auto& counter) {
    if (slot) {
      busy = true;
      return;
    }
    std::uint64_t id = counter.fetch_add(1, std::memory_order_relaxed);
    auto pair = make_abort_pair();
    slot.emplace(InFlightInterview{std::move(pair.handle), id});
    ticket.emplace(InterviewTicket{id, std::move(pair.registration)});
  });
  if (!usable) return std::unexpected(errors::BUSY_LOCK);
  if (busy) return std::unexpected(errors::BUSY_IN_FLIGHT);
  return std::move(*ticket);
}

void finish_on(detail::InterviewSlot& shared, std::uint64_t request_id) {
  (void)with_slot(shared, [&](std::optional<InFlightInterview>& slot, auto&) {
    if (slot && slot->request_id == request_id) slot.reset();
  });
}

}  // namespace

void AiState::cancel() { cancel_interview(*this); }

std::expected<InterviewTicket, AiError> begin_interview(AiState& state) { return begin_on(*state.slot()); }

void finish_interview(AiState& state, std::uint64_t request_id) { finish_on(*state.slot(), request_id); }

void cancel_interview(AiState& state) {
  std::optional<InFlightInterview> taken;
  (void)with_slot(*state.slot(), [&](std::optional<InFlightInterview>& slot, auto&) {
    taken = std::move(slot);
    slot.reset();
  });
  // Aborting outside the slot lock: the wake-up takes the signal's own lock.
  if (taken) taken->abort_handle.abort();
}

std::expected<InterviewResponse, AiError> fetch_interview_reply(const InterviewRequest& request,
                                                                const AiSettings& settings, RunBounds& bounds) {
  return request.mode == "local" ? local_road(request, settings.ollama_base_url, bounds)
                                 : service_road(request, bounds);
}

std::expected<InterviewResponse, AiError> run_interview(const InterviewRequest& request, AiState& state) {
  QUELLMAR_TRY(validate_request(request));
  std::shared_ptr<detail::InterviewSlot> slot = state.slot();  // kept until this run has let go
  QUELLMAR_TRY_ASSIGN(InterviewTicket ticket, begin_on(*slot));
  RunBounds bounds(ticket.registration.signal(), RunBounds::Clock::now() + state.settings().interview_deadline);
  auto result = fetch_interview_reply(request, state.settings(), bounds);
  finish_on(*slot, ticket.request_id);
  if (auto interruption = bounds.interrupted()) return std::unexpected(*interruption);
  return result;
}

}  // namespace quellmar::ai
