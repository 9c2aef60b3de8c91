#include "ai/ollama.h"

#include <algorithm>

#include "ai/validation.h"
#include "core/try.h"

namespace quellmar::ai {
namespace {
constexpr std::size_t OLLAMA_REPLY_LIMIT = 1'048'576;

// An integer written without fraction or exponent, above zero.
bool is_positive_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0;
  return value.is_number_integer() && value.get<std::int64_t>() > 0;
}
}  // namespace

std::expected<nlohmann::json, AiError> ollama_call(HttpClient& client, std::string_view base_url,
                                                   std::string_view path, const std::optional<nlohmann::json>& body) {
  HttpRequest request;
  request.url = std::string(base_url) + std::string(path);
  if (body) {
    auto text = compact_json_text(*body);
    if (!text) return std::unexpected(AiError::invalid_request());
    request.method = HttpRequest::Method::post;
    request.json_body = std::move(*text);
  }
  auto response = client.send(request);
  if (!response) return std::unexpected(transport_error(response.error(), Side::local));
  auto status = response->status();
  if (status == 404) return std::unexpected(errors::MODEL_MISSING);
  if (status < 200 || status > 299) return std::unexpected(errors::LOCAL_MODEL_RUN);
  QUELLMAR_TRY_ASSIGN(nlohmann::json reply, read_json_limited(std::move(*response), OLLAMA_REPLY_LIMIT, Side::local));
  if (reply.is_object() && reply.contains("error")) return std::unexpected(errors::LOCAL_MODEL_REPORTED);
  return reply;
}

std::optional<std::string> installed_model(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto name = element.find("name");
  const nlohmann::json* tag = nullptr;
  if (name != element.end()) {
    tag = &*name;
  } else if (auto model = element.find("model"); model != element.end()) {
    tag = &*model;
  }
  if (!tag || !tag->is_string()) return std::nullopt;
  const auto& text = tag->get_ref<const std::string&>();
  if (std::find(SUPPORTED_MODELS.begin(), SUPPORTED_MODELS.end(), text) == SUPPORTED_MODELS.end()) return std::nullopt;
  auto size = element.find("size");
  if (size == element.end() || !is_positive_integer(*size)) return std::nullopt;
  auto digest = element.find("digest");
  if (digest == element.end() || !digest->is_string() || digest->get_ref<const std::string&>().size() < 32) {
    return std::nullopt;
  }
  return text;
}

std::vector<std::string> installed_models(const nlohmann::json& tags_reply) {
  std::vector<std::string> tags;
  if (!tags_reply.is_object()) return tags;
  auto models = tags_reply.find("models");
  if (models == tags_reply.end() || !models->is_array()) return tags;
  for (const auto& element : *models) {
    if (auto tag = installed_model(element)) tags.push_back(std::move(*tag));
  }
  return tags;
}

std::expected<void, AiError> reject_cloud_model(const nlohmann::json& show_reply) {
  if (!show_reply.is_object()) return {};
  for (const char* key : {"remote_host", "remote_model"}) {
    auto member = show_reply.find(key);
    if (member == show_reply.end() || member->is_null()) continue;
    if (member->is_string() && member->get_ref<const std::string&>().empty()) continue;
    return std::unexpected(errors::CLOUD_MODEL_UNSUPPORTED);
  }
  return {};
}

std::expected<std::vector<std::string>, AiError> check_local_model(HttpClient& client, std::string_view base_url,
                                                                  std::string_view model) {
  QUELLMAR_TRY_ASSIGN(nlohmann::json tags_reply, ollama_call(client, base_url, "/api/tags", std::nullopt));
  auto tags = installed_models(tags_reply);
  if (std::find(tags.begin(), tags.end(), model) == tags.end()) return std::unexpected(errors::MODEL_MISSING);
  QUELLMAR_TRY_ASSIGN(nlohmann::json show_reply,
                      ollama_call(client, base_url, "/api/show", nlohmann::json{{"model", std::string(model)}}));
  QUELLMAR_TRY(reject_cloud_model(show_reply));
  return tags;
}

}  // namespace quellmar::ai
