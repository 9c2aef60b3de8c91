// The interviewer's error value: a fixed code the page can test and a fixed sentence it shows.
// Every error the interviewer can report is one of the constants below; nothing is ever appended.
#pragma once

#include <string>
#include <string_view>

namespace quellmar::ai {

// In the constants below both fields view string literals, which have static storage, so an
// AiError copied out of them never dangles and costs only two views.
struct AiError {
  // Several constants share one code, so a test on it treats them as one case; the five
  // api_not_configured constants, for example, differ only in their sentence.
  std::string_view code;
  // The sentence shown to the user; for constants that share a code it is the only field that
  // tells them apart.
  std::string_view message;

  [[nodiscard]] static AiError invalid_model_output();
  [[nodiscard]] static AiError invalid_request();

  // Defaulted equality compares the viewed characters of both fields, so API_LIMIT_SERVICE and
  // API_LIMIT_STATUS share the code api_limit yet compare unequal.
  bool operator==(const AiError&) const = default;
};

// {"code":"…","message":"…"}
[[nodiscard]] std::string to_json_text(const AiError& error);

namespace errors {

inline constexpr AiError API_AUTHENTICATION{
    "api_authentication",
    "The Quellmar API access token was not accepted. Update the private connection setup."};
inline constexpr AiError API_BUDGET_UNAVAILABLE{
    "api_budget_unavailable",
    "The service cannot safely record its request budget. No interview was accepted. Try again later."};
inline constexpr AiError API_DAILY_LIMIT{
    "api_daily_limit", "The daily interview limit has been reached. It resets at midnight UTC."};
inline constexpr AiError API_ERROR{
    "api_error", "The Quellmar AI service could not complete the interview. No answer was accepted."};
// This and the next share the code api_limit: the service's request limit here, the interview
// limit in the next.
inline constexpr AiError API_LIMIT_SERVICE{
    "api_limit", "The interview service is at its request limit. Wait before trying again."};
inline constexpr AiError API_LIMIT_STATUS{
    "api_limit", "The Quellmar interview limit has been reached. Wait before trying again."};
// First of five constants under api_not_configured, running from no setup at all to a missing
// provider key or provider setup.
inline constexpr AiError NOT_CONFIGURED_NO_FOLDER{
    "api_not_configured", "The Quellmar API connection has not been set up on this computer."};
inline constexpr AiError NOT_CONFIGURED_SETUP_FILE{
    "api_not_configured",
    "The Quellmar API connection has not been set up on this computer. Use the private setup file; "
    "never paste a key into the interview."};
inline constexpr AiError NOT_CONFIGURED_INVALID_HEADER{"api_not_configured",
                                                       "The API connection setup is invalid."};
inline constexpr AiError NOT_CONFIGURED_PROVIDER_KEY{
    "api_not_configured",
    "The Quellmar AI service needs its dedicated provider key before API interviews can run."};
inline constexpr AiError NOT_CONFIGURED_PROVIDER_SETUP{
    "api_not_configured",
    "The Quellmar AI service needs its dedicated provider setup before API interviews can run."};
// A code distinct from api_not_configured, so the page can tell a provider connection that needs
// attention from a setup never made.
inline constexpr AiError API_PROVIDER_SETUP{
    "api_provider_setup",
    "The Quellmar service's provider connection needs attention. Local mode remains a separate option."};
// First of four constants under api_unavailable: unreachable and not ready, then two notice
// problems whose sentences say sharing stays blocked.
inline constexpr AiError API_UNREACHABLE{
    "api_unavailable", "The Quellmar AI service could not be reached. Check your connection and try again."};
inline constexpr AiError API_NOT_READY{"api_unavailable",
                                       "The Quellmar AI service is not ready. Check the connection later."};
inline constexpr AiError API_INCOMPLETE_NOTICE{
    "api_unavailable",
    "The Quellmar service returned an incomplete provider notice. Sharing is blocked until it is corrected."};
inline constexpr AiError API_UNSUPPORTED_NOTICE{
    "api_unavailable", "The Quellmar provider or retention notice is unsupported. Sharing is blocked."};
// First of three sentences under the code busy: a request already running, a busy service and a
// busy interviewer.
inline constexpr AiError BUSY_IN_FLIGHT{"busy",
                                        "An interview request is already running. Wait or cancel it first."};
inline constexpr AiError BUSY_SERVICE{"busy", "The interview service is busy. Try again shortly."};
inline constexpr AiError BUSY_LOCK{"busy", "The interviewer is busy. Try again."};
// Recorded by RunBounds::check_aborted once the shared abort flag is set; its sentence warns that
// content already sent is not recalled.
inline constexpr AiError CANCELLED{
    "cancelled",
    "Interview request cancelled. No answer was accepted. Cancellation cannot recall content already sent "
    "to the API."};
// Local mode rejects a model that points to a cloud service; UNSUPPORTED_MODEL below instead names
// the local models it accepts.
inline constexpr AiError CLOUD_MODEL_UNSUPPORTED{
    "cloud_model_unsupported",
    "This model points to a cloud service. Local mode requires downloaded local Gemma weights."};
inline constexpr AiError CONNECTION_ERROR{
    "connection_error", "Could not create the AI connection. Check the app installation and try again."};
// This and the next share the code incomplete_response, one for the service road and one for the
// local road.
inline constexpr AiError INCOMPLETE_SERVICE{
    "incomplete_response",
    "The AI answer was incomplete. No brief was accepted. Shorten the interview or try again."};
inline constexpr AiError INCOMPLETE_LOCAL{
    "incomplete_response",
    "The local model stopped before completing its answer. Shorten the interview or try again."};
// Distinct from INVALID_REQUEST below: this one blames the model's reply, that one the interview
// that was sent.
inline constexpr AiError INVALID_MODEL_OUTPUT{
    "invalid_model_output",
    "The AI returned an invalid or unsupported response. No brief was accepted. Try again or clarify your "
    "answer."};
inline constexpr AiError INVALID_REQUEST{
    "invalid_request", "The interview is invalid or too large. Shorten an answer or start a new interview."};
// This and the next share the code local_model_error: the model could not run, or it reported an
// error of its own.
inline constexpr AiError LOCAL_MODEL_RUN{
    "local_model_error",
    "Ollama could not run this model. Check that it has enough memory and that your Ollama version "
    "supports Gemma 4."};
inline constexpr AiError LOCAL_MODEL_REPORTED{"local_model_error",
                                              "Ollama reported a model error. No response was accepted."};
inline constexpr AiError MODEL_MISSING{
    "model_missing",
    "The selected model is not installed. Install that exact Gemma model with Ollama, then check again."};
// First of three refusals under model_refusal, for a status answer, a service refusal and a local
// model that gave no answer.
inline constexpr AiError REFUSAL_STATUS{
    "model_refusal", "The AI could not provide a supported interview answer. Rephrase the task and try again."};
inline constexpr AiError REFUSAL_SERVICE{
    "model_refusal",
    "The AI declined this interview request. Rephrase the task or choose a different routine."};
inline constexpr AiError REFUSAL_LOCAL{
    "model_refusal", "The local model did not return an interview answer. Rephrase the task and try again."};
inline constexpr AiError SERVICE_UNAVAILABLE{
    "service_unavailable",
    "Ollama is not reachable on this computer. Open your installed Ollama app, then check the connection."};
// This and the next share the code sharing_consent_required: consent never given, or given for
// content that has since changed; both ask for a fresh review.
inline constexpr AiError CONSENT_MISSING{"sharing_consent_required",
                                         "Review the exact interview content and agree to share it before sending."};
inline constexpr AiError CONSENT_CHANGED{
    "sharing_consent_required",
    "The interview changed after sharing review. Review the current content before sending."};
// A code of its own, raised when the provider or retention notice has changed since sharing was
// reviewed.
inline constexpr AiError DISCLOSURE_CHANGED{
    "sharing_disclosure_changed",
    "The AI provider or retention notice changed. Check the connection and review sharing again."};
// First of three time-outs under the code timeout: the transport here, the service next, the whole
// exchange last.
inline constexpr AiError TIMEOUT_TRANSPORT{
    "timeout",
    "The AI did not respond in time. No answer was accepted. Try again or use a smaller local model."};
inline constexpr AiError TIMEOUT_SERVICE{"timeout",
                                         "The API interview timed out. No answer was accepted. Try again later."};
// Recorded by RunBounds::check_elapsed once the clock reaches the exchange's deadline, unless a
// cancel was recorded first.
inline constexpr AiError TIMEOUT_INTERVIEW{
    "timeout",
    "The interview took too long. No answer was accepted. Try again or use a smaller local model."};
inline constexpr AiError UNSUPPORTED_MODEL{
    "unsupported_model",
    "Choose the supported Gemma 4 E4B or E2B local model. Cloud-backed models are not allowed in local mode."};

}  // namespace errors

}  // namespace quellmar::ai
