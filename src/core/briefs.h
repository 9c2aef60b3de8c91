// Brief checks, import from JSON text and removal. These change memory only; the caller
// saves under its rollback guard.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/workspace.h"

namespace quellmar {

inline constexpr std::size_t MAX_BRIEF_JSON_BYTES = 1'000'000;
inline constexpr std::size_t MAX_BRIEFS = 50;
inline constexpr std::size_t MAX_BRIEF_ID_BYTES = 100;
inline constexpr std::size_t MAX_BRIEF_TITLE_UTF16 = 240;
inline constexpr std::size_t MAX_ANSWER_BYTES = 20'000;
inline constexpr std::size_t MAX_STEPS = 200;
inline constexpr std::size_t MAX_OPEN_QUESTIONS = 50;
inline constexpr std::size_t MAX_STEP_BYTES = 4'000;
inline constexpr std::size_t MAX_CLARIFICATION_KEYS = 20;
inline constexpr std::size_t MAX_CLARIFICATION_ITEMS = 50;
inline constexpr std::size_t MAX_CLARIFICATION_ITEM_BYTES = 20'000;
// An imported brief sits three levels below the top of workspace.json (inside a
// session's copy), so it may nest at most this deep for the file to stay readable.
inline constexpr int MAX_IMPORTED_BRIEF_DEPTH = 124;

// Nothing when the brief may be stored, else the sentence for the user.
[[nodiscard]] std::expected<void, std::string> validate_brief(const Brief& brief);

// Reads, checks and stores a brief (replacing one with the same id in its place, else
// appending). Returns the stored brief.
[[nodiscard]] std::expected<Brief, std::string> import_brief_text(Workspace& workspace,
                                                                  std::string_view json);

// Removes every brief with this id; refused for the brief of the running session.
[[nodiscard]] std::expected<void, std::string> remove_brief(Workspace& workspace, std::string_view id);

}  // namespace quellmar
