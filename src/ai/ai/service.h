// The interview service around the interview request itself: the private setup file and its
// access token, the authorization header, the health notice, the sharing consent check, and the
// translation of the service's failed replies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_error.h"
#include "ai/http.h"
#include "ai/records.h"

namespace quellmar::ai {

// The service's base address: the build setting, or QUELLMAR_SERVICE_BASE_URL when set.
[[nodiscard]] std::string service_base_url();
// base + path, refused (api_unavailable, nothing sent) unless it is https or its host is loopback,
// so the access token never crosses a network in clear.
[[nodiscard]] std::expected<std::string, AiError> service_url(std::string_view path);

[[nodiscard]] std::expected<std::filesystem::path, AiError> private_config_path();
[[nodiscard]] std::expected<std::string, AiError> read_api_token(const std::filesystem::path& path);
[[nodiscard]] std::expected<std::string, AiError> bearer_header(std::string_view token);

[[nodiscard]] std::expected<Health, AiError> fetch_service_health(HttpClient& client, std::string_view token);
[[nodiscard]] std::expected<void, AiError> check_sharing_consent(const InterviewRequest& request,
                                                                 const Health& health);
[[nodiscard]] AiError service_error(std::uint16_t status, const std::optional<std::string>& code);

}  // namespace quellmar::ai
