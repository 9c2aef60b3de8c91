// The client of the Ollama server on this computer: one general call, and the readiness check
// that the chosen model is supported, installed with real local weights and not cloud-backed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_error.h"
#include "ai/http.h"

namespace quellmar::ai {

// The program always asks the server here; `base_url` below is this address outside the tests.
inline constexpr std::string_view OLLAMA_BASE_URL = "http://127.0.0.1:11434";

// GET without a body, POST with one, to base_url + path; the reply (at most 1 MiB) as a JSON value.
[[nodiscard]] std::expected<nlohmann::json, AiError> ollama_call(HttpClient& client, std::string_view base_url,
                                                                 std::string_view path,
                                                                 const std::optional<nlohmann::json>& body);
// The installed supported tags, in the server's order, or the reason the model cannot be used.
[[nodiscard]] std::expected<std::vector<std::string>, AiError> check_local_model(HttpClient& client,
                                                                                 std::string_view base_url,
                                                                                 std::string_view model);
[[nodiscard]] std::vector<std::string> installed_models(const nlohmann::json& tags_reply);
[[nodiscard]] std::optional<std::string> installed_model(const nlohmann::json& element);
[[nodiscard]] std::expected<void, AiError> reject_cloud_model(const nlohmann::json& show_reply);

}  // namespace quellmar::ai
