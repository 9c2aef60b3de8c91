// Writers for the records: the file form (pretty, two spaces, the text of workspace.json),
// the compact form (no white space; what goes to the page) and the value form (an
// nlohmann::json tree, for documents written with sorted keys).
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_string.h"
#include "core/records.h"

namespace quellmar {

// The file form of the whole workspace, exactly the bytes saved to workspace.json.
[[nodiscard]] std::string write_file_form(const Data& data);
// The length of write_file_form(data), counted without building the text.
[[nodiscard]] std::size_t file_form_size(const Data& data);

// Compact forms. The append variants add to the end of `out`, so a caller can wrap
// the record in an envelope of its own without copying it.
[[nodiscard]] std::string write_compact(const Data& data);
[[nodiscard]] std::string write_compact(const Brief& brief);
[[nodiscard]] std::string write_compact(const Session& session);
void append_compact(std::string& out, const Data& data);
void append_compact(std::string& out, const Brief& brief);
void append_compact(std::string& out, const Session& session);

// Value forms, with the same members as the other forms.
[[nodiscard]] nlohmann::json to_value(const Answers& answers);
[[nodiscard]] nlohmann::json to_value(const Brief& brief);
[[nodiscard]] nlohmann::json to_value(const Event& event);
[[nodiscard]] nlohmann::json to_value(const Session& session);
[[nodiscard]] nlohmann::json to_value(const Data& data);

}  // namespace quellmar
