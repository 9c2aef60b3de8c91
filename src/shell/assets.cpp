#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace quellmar {

namespace {

const EmbeddedAsset* exact(const AssetTable& table, std::string_view path) {
  for (const EmbeddedAsset& asset : table.files) {
    if (asset.path == path) {
      return &asset;
    }
  }
  return nullptr;
}

}  // namespace

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  std::string wanted = path.empty() ? std::string("/") : std::string(path);
  if (const EmbeddedAsset* hit = exact(table, wanted)) {
    return hit;
  }
  if (const EmbeddedAsset* hit = exact(table, wanted + ".html")) {
    return hit;
  }
  std::string as_folder = wanted;
  if (as_folder.ends_with('/')) {
    as_folder.pop_back();
  }
  if (const EmbeddedAsset* hit = exact(table, as_folder + "/index.html")) {
    return hit;
  }
  return exact(table, "/index.html");
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t written = out.size();
  // The stored size is exact, so one call into a buffer of that size must succeed.
  BrotliDecoderResult result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &written,
                                                       reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) {
    return std::unexpected("The embedded file " + std::string(asset.path) + " is damaged.");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> TYPES{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".txt", "text/plain"},
  }};
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot);
    for (const auto& [suffix, type] : TYPES) {
      if (extension == suffix) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

std::string_view cache_control_for(const EmbeddedAsset& asset) {
  return asset.content_hashed ? "max-age=31536000, immutable" : "no-store";
}

}  // namespace quellmar
