// The page files compiled into the program: a table of brotli-compressed files
// keyed by their absolute path, and the lookup that the URI scheme serves from.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quellmar {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-1234.js"
  std::string_view content_type;  // "text/html", ...
  std::span<const unsigned char> compressed;  // brotli stream
  std::size_t size;               // bytes once decompressed
  // The page's build put a hash of these bytes into the name, so the name never stands
  // for other bytes. Only the build says so: a name that merely looks hashed is not.
  bool content_hashed = false;
};

struct AssetTable {
  std::span<const EmbeddedAsset> files;
};

// The file for a request path, or the first of these fall-backs that exists:
// the path with ".html" added, the path followed by "/index.html", "/index.html".
// Null only when the table has none of them. `path` is the URI's path without
// query or fragment; an empty path counts as "/".
[[nodiscard]] const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The file's served bytes.
[[nodiscard]] std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type the page's files are served with, chosen by file name extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// How long the web view may keep a served file: a content-hashed one for good, any
// other (the page itself, whatever falls back to it, an unhashed script or style
// sheet) is asked for anew each time.
[[nodiscard]] std::string_view cache_control_for(const EmbeddedAsset& asset);

}  // namespace quellmar
