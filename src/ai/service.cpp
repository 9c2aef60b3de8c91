#include "ai/service.h"


#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "ai/validation.h"
#include "core/os.h"
#include "core/try.h"
#include "platform/folders.h"

#ifndef QUELLMAR_SERVICE_BASE_URL_DEFAULT
#error "QUELLMAR_SERVICE_BASE_URL_DEFAULT comes from the build setting SERVICE_BASE_URL"
#endif

namespace quellmar::ai {
namespace {

constexpr std::size_t CONFIG_LIMIT = 8192;
constexpr std::size_t HEALTH_LIMIT = 8192;

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

bool is_loopback_ipv4(std::string_view host) {
  std::array<int, 4> parts{};
  std::size_t part = 0;
  std::size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0 || ++part > 3) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      parts[part] = parts[part] * 10 + (c - '0');
      if (parts[part] > 255) return false;
    } else {
      return false;
    }
  }
  return part == 3 && digits > 0 && parts[0] == 127;
}

bool is_loopback_host(std::string host) {
  host = lower_ascii(std::move(host));
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    std::string inner = host.substr(1, host.size() - 2);
    inner = inner.substr(0, inner.find('%'));
    return inner == "::1" || inner == "0:0:0:0:0:0:0:1";
  }
  return is_loopback_ipv4(host);
}

bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string service_base_url() {
  if (const char* value = std::getenv("QUELLMAR_SERVICE_BASE_URL"); value && *value) return value;
  return QUELLMAR_SERVICE_BASE_URL_DEFAULT;
}

std::expected<std::string, AiError> service_url(std::string_view path) {
  std::string address = service_base_url() + std::string(path);
  const auto parts = parse_url(address);
  const bool allowed = parts && (lower_ascii(parts->scheme) == "https" ||
                                 (lower_ascii(parts->scheme) == "http" && is_loopback_host(parts->host)));
  if (!allowed) return std::unexpected(errors::API_UNREACHABLE);
  return address;
}

std::expected<std::filesystem::path, AiError> private_config_path() {
  auto folder = local_app_data_folder();
  if (!folder) return std::unexpected(errors::NOT_CONFIGURED_NO_FOLDER);
  return *folder / "Quellmar" / "ai-config.json";
}

std::expected<std::string, AiError> read_api_token(const std::filesystem::path& path) {
  const auto refused = std::unexpected(errors::NOT_CONFIGURED_SETUP_FILE);
  // A FIFO or a device in its place is refused at once instead of holding the request before its
  // deadline has even started.
  auto bytes = os::read_file(path, CONFIG_LIMIT);
  if (!bytes || bytes->size() > CONFIG_LIMIT) return refused;
  auto config = read_private_config(*bytes);
  if (!config) return refused;
  const std::string& token = config->api_access_token;
  if (token.size() < 32 || token.size() > 256) return refused;
  if (!std::all_of(token.begin(), token.end(), is_token_byte)) return refused;
  return std::move(config->api_access_token);
}

std::expected<std::string, AiError> bearer_header(std::string_view token) {
  std::string value = "Bearer " + std::string(token);
  bool valid = std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
  if (!valid) return std::unexpected(errors::NOT_CONFIGURED_INVALID_HEADER);
  return value;
}

std::expected<Health, AiError> fetch_service_health(HttpClient& client, std::string_view token) {
  QUELLMAR_TRY_ASSIGN(std::string url, service_url("/api/health"));
  QUELLMAR_TRY_ASSIGN(std::string authorization, bearer_header(token));
  auto response = client.send({HttpRequest::Method::get, std::move(url), std::nullopt, std::move(authorization)});
  if (!response) return std::unexpected(transport_error(response.error(), Side::service));
  auto status = response->status();
  if (status == 401 || status == 403) return std::unexpected(errors::API_AUTHENTICATION);
  if (status < 200 || status > 299) return std::unexpected(errors::API_NOT_READY);
  QUELLMAR_TRY_ASSIGN(nlohmann::json body, read_json_limited(std::move(*response), HEALTH_LIMIT, Side::service));
  auto health = read_health(body);
  if (!health) return std::unexpected(errors::API_INCOMPLETE_NOTICE);
  if (!health->configured) return std::unexpected(errors::NOT_CONFIGURED_PROVIDER_KEY);
  if (health->provider != "OpenAI" || !is_valid_text(health->model, 120) || !is_valid_text(health->retention, 3000)) {
    return std::unexpected(errors::API_UNSUPPORTED_NOTICE);
  }
  return std::move(*health);
}

std::expected<void, AiError> check_sharing_consent(const InterviewRequest& request, const Health& health) {
  if (!request.consent) return std::unexpected(errors::CONSENT_MISSING);
  const SharingConsent& consent = *request.consent;
  if (!consent.confirmed || consent.provider != "Quellmar API" || consent.turns != request.turns) {
    return std::unexpected(errors::CONSENT_CHANGED);
  }
  if (consent.provider_name != health.provider || consent.retention != health.retention) {
    return std::unexpected(errors::DISCLOSURE_CHANGED);
  }
  return {};
}

AiError service_error(std::uint16_t status, const std::optional<std::string>& code) {
  struct Row {
    std::string_view code;
    AiError error;
  };
  static constexpr Row BY_CODE[] = {
      {"daily_limit", errors::API_DAILY_LIMIT},
      {"rate_limit", errors::API_LIMIT_SERVICE},
      {"provider_rate_limit", errors::API_LIMIT_SERVICE},
      {"service_busy", errors::BUSY_SERVICE},
      {"provider_refusal", errors::REFUSAL_SERVICE},
      {"invalid_model_output", errors::INVALID_MODEL_OUTPUT},
      {"provider_invalid_response", errors::INVALID_MODEL_OUTPUT},
      {"provider_output_too_large", errors::INVALID_MODEL_OUTPUT},
      {"provider_incomplete", errors::INCOMPLETE_SERVICE},
      {"provider_empty", errors::INCOMPLETE_SERVICE},
      {"cloud_not_configured", errors::NOT_CONFIGURED_PROVIDER_SETUP},
      {"budget_unavailable", errors::API_BUDGET_UNAVAILABLE},
      {"provider_credentials", errors::API_PROVIDER_SETUP},
      {"provider_timeout", errors::TIMEOUT_SERVICE},
      {"invalid_request", errors::INVALID_REQUEST},
      {"invalid_json", errors::INVALID_REQUEST},
      {"request_too_large", errors::INVALID_REQUEST},
  };
  if (code) {
    for (const Row& row : BY_CODE) {
      if (row.code == *code) return row.error;
    }
  }
  switch (status) {
    case 401:
    case 403:
      return errors::API_AUTHENTICATION;
    case 408:
    case 504:
      return errors::TIMEOUT_SERVICE;
    case 422:
      return errors::REFUSAL_STATUS;
    case 429:
      return errors::API_LIMIT_STATUS;
    default:
      return errors::API_ERROR;
  }
}

}  // namespace quellmar::ai
