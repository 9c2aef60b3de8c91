// The provider status: whether the chosen provider can be used now, with the texts the interview
// screen shows about it. Uses no shared state.
#include "ai/ai_state.h"
#include "ai/http.h"
#include "ai/ollama.h"
#include "ai/service.h"
#include "ai/validation.h"
#include "core/try.h"

namespace quellmar::ai {
namespace {

constexpr auto STATUS_HTTP_TIMEOUT = std::chrono::seconds(5);

void record_failure(ProviderStatus& status, const AiError& error) {
  status.code = std::string(error.code);
  status.message = std::string(error.message);
}

}  // namespace

std::expected<ProviderStatus, AiError> provider_status(std::string_view mode, const std::optional<std::string>& model,
                                                       const AiSettings& settings) {
  if (mode != "api" && mode != "local") return std::unexpected(AiError::invalid_request());
  const bool local = mode == "local";
  ProviderStatus status;
  status.mode = std::string(mode);
  if (local) {
    QUELLMAR_TRY_ASSIGN(status.model, check_supported_model(model));
    status.provider = "Ollama on this computer";
    status.provider_name = "Ollama (local weights)";
    status.retention =
        "Interview text stays on this computer. It is sent only to your loopback Ollama service. This interview is "
        "held in app memory until you close or clear it.";
  } else {
    status.provider = "Quellmar API";
  }
  QUELLMAR_TRY_ASSIGN(auto client, http_client(STATUS_HTTP_TIMEOUT));

  if (local) {
    auto models = check_local_model(*client, settings.ollama_base_url, status.model);
    if (!models) {
      record_failure(status, models.error());
      return status;
    }
    status.models = std::move(*models);
    status.available = true;
    status.message = "Local model is ready. No cloud fallback is used.";
    return status;
  }

  QUELLMAR_TRY_ASSIGN(auto path, private_config_path());
  auto token = read_api_token(path);
  if (!token) {
    record_failure(status, token.error());
    return status;
  }
  auto health = fetch_service_health(*client, *token);
  if (!health) {
    record_failure(status, health.error());
    return status;
  }
  status.model = std::move(health->model);
  status.provider_name = std::move(health->provider);
  status.retention = std::move(health->retention);
  status.available = true;
  status.message = "Quellmar API is ready. Review sharing before each request.";
  return status;
}

}  // namespace quellmar::ai
