/*
 * Checks a brief against size and format limits, imports a brief from JSON text into the
 * workspace's brief list, and removes briefs by id. import_brief_text reads with read_brief, runs
 * validate_brief, then either replaces the stored brief with the same id in place or appends a new
 * one, calling mark_changed either way. Each refusal is returned as a sentence for the user, and
 * the reader's own fault text from read_brief is dropped in favour of a fixed message.
 */
#include "core/briefs.h"

#include <algorithm>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/sessions.h"
#include "core/text.h"
#include "core/time.h"

namespace quellmar {
namespace {

// Wraps a fixed message as the error side; it converts to any std::expected whose error type is
// std::string at the return.
std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// True when there are more than max_items entries or any single entry is longer than max_bytes
// bytes; an empty list always passes.
bool too_long(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_bytes) {
  return items.size() > max_items ||
         std::ranges::any_of(items, [&](const std::string& s) { return s.size() > max_bytes; });
}

}  // namespace

std::expected<void, std::string> validate_brief(const Brief& b) {
  if (b.schema_version != 1) return fail("This brief version is not supported. Export a version 1 JSON brief.");
  // The id is measured in bytes but the title in UTF-16 units; blank means empty after
  // trim_white_space.
  if (trim_white_space(b.id).empty() || b.id.size() > MAX_BRIEF_ID_BYTES || trim_white_space(b.title).empty() ||
      utf16_length(b.title) > MAX_BRIEF_TITLE_UTF16)
    return fail("The brief needs a valid ID and title.");
  if ((b.status != "draft" && b.status != "reviewed") || b.mode != "adaptive-guide")
    return fail("This file is not a Quellmar workflow brief.");
  if (!is_rfc3339_date_time(b.created_at)) return fail("The brief creation date is invalid.");

  const Answers& a = b.answers;
  // Every size check feeds one flag, so each kind of overflow yields the same message.
  bool too_large = false;
  for (const std::string* answer :
       {&a.task, &a.frequency, &a.steps, &a.exceptions, &a.success, &a.approvals, &a.trigger, &a.effort})
    too_large = too_large || answer->size() > MAX_ANSWER_BYTES;
  too_large = too_large || too_long(b.steps, MAX_STEPS, MAX_STEP_BYTES) ||
              too_long(b.open_questions, MAX_OPEN_QUESTIONS, MAX_STEP_BYTES) ||
              b.clarifications.size() > MAX_CLARIFICATION_KEYS ||
              std::ranges::any_of(b.clarifications, [](const auto& entry) {
                return too_long(entry.second, MAX_CLARIFICATION_ITEMS, MAX_CLARIFICATION_ITEM_BYTES);
              });
  if (too_large) return fail("This brief is too large. Keep each answer below 20,000 characters.");
  return {};
}

std::expected<Brief, std::string> import_brief_text(Workspace& workspace, std::string_view json) {
  if (json.size() > MAX_BRIEF_JSON_BYTES) return fail("Choose a JSON brief smaller than 1 MB.");
  // Read with room for the three levels a session's copy sits below the top of
  // workspace.json, so whatever is stored can always be read back.
  auto brief = read_brief(json, MAX_IMPORTED_BRIEF_DEPTH);
  if (!brief) return fail("Could not read this JSON brief. Export it from the Quellmar interview.");
  if (auto valid = validate_brief(*brief); !valid) return std::unexpected(valid.error());

  auto& briefs = workspace.data.briefs;
  // Ids are compared exactly; the first match is overwritten and keeps its place in the list.
  auto same = std::ranges::find_if(briefs, [&](const Brief& b) { return b.id == brief->id; });
  if (same != briefs.end()) {
    *same = *brief;
    mark_changed(workspace, *same);
  } else if (briefs.size() >= MAX_BRIEFS) {
    return fail("You have 50 saved briefs. Remove a brief before importing another.");
  } else {
    mark_changed(workspace, briefs.emplace_back(*brief));
  }
  // The caller's rollback guard undoes the change above when this refuses.
  if (file_form_size(workspace.data) > WORKSPACE_SOFT_LIMIT)
    return fail("The local workspace is nearly full. Delete old sessions or briefs before importing another.");
  // Returns the parsed value moved out; the stored copy was made above.
  return std::move(*brief);
}

std::expected<void, std::string> remove_brief(Workspace& workspace, std::string_view id) {
  // Only the running session's brief blocks removal; a Session holds its own Brief, so stopped
  // sessions keep theirs.
  if (const Session* running = find_running_session(workspace); running && running->brief.id == id)
    return fail("Stop the session before removing its brief.");
  // mark_changed runs only when something was erased; an unknown id returns success and changes
  // nothing.
  if (std::erase_if(workspace.data.briefs, [&](const Brief& b) { return b.id == id; }) > 0) mark_changed(workspace);
  return {};
}

}  // namespace quellmar
