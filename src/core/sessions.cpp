/*
 * Starts, pauses, resumes, stops and deletes observation sessions in the workspace. A session is
 * running while its status is "active" or "paused"; start_session refuses while one runs, and the
 * lookups return the first running session in the list. App names are trimmed and lowered in ASCII
 * before they are stored, the form record_sample compares foreground process names with. Each step
 * appends its own timeline event and calls mark_changed.
 */
#include "core/sessions.h"

#include <algorithm>

#include "core/json_writer.h"
#include "core/text.h"
#include "core/time.h"
#include "core/uuid.h"

namespace quellmar {
namespace {

bool is_running(const Session& s) { return s.status == "active" || s.status == "paused"; }

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

constexpr const char* NO_SESSION = "No session is running.";

void append_event(Session& s, const std::string& at, const char* kind) {
  s.events.push_back(Event{at, kind, std::nullopt, std::nullopt});
}

}  // namespace

const Session* find_running_session(const Workspace& workspace) {
  auto it = std::ranges::find_if(workspace.data.sessions, is_running);
  return it == workspace.data.sessions.end() ? nullptr : &*it;
}

Session* find_running_session_mut(Workspace& workspace) {
  auto it = std::ranges::find_if(workspace.data.sessions, is_running);
  return it == workspace.data.sessions.end() ? nullptr : &*it;
}

// Trim first, then lower ASCII letters only: " EXCEL.EXE " becomes "excel.exe"; non-ASCII bytes
// stay as they are and is_invalid_app_name refuses them.
std::string normalize_app_name(std::string_view name) {
  std::string out(trim_white_space(name));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_app_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// Expects a normalized name, so the ".exe" test is case-free in effect; a path is refused because
// '/' and '\\' are not name characters.
bool is_invalid_app_name(std::string_view name) {
  if (name.size() > MAX_APP_NAME_BYTES || name.size() < MIN_APP_NAME_BYTES) return true;
  if (!name.ends_with(".exe")) return true;
  // Every byte of a non-ASCII character is 0x80 or above, so a byte-wise walk refuses it.
  if (!std::ranges::all_of(name, [](char c) { return is_app_name_char(static_cast<unsigned char>(c)); }))
    return true;
  // No ".." anywhere, even between otherwise valid characters, as in "a..exe".
  return name.find("..") != std::string_view::npos;
}

std::expected<std::string, std::string> start_session(Workspace& workspace, std::string_view brief_id,
                                                      const std::vector<std::string>& allowed_apps,
                                                      bool capture_titles, bool consent) {
  // The checks run in this order, so the consent refusal comes before every other.
  if (!consent) return fail("Confirm the selected-app recording notice before starting.");
  if (find_running_session(workspace)) return fail("Stop the current session before starting another.");
  auto& data = workspace.data;
  auto brief = std::ranges::find_if(data.briefs, [&](const Brief& b) { return b.id == brief_id; });
  if (brief == data.briefs.end()) return fail("Import and select a workflow brief first.");
  if (data.sessions.size() >= MAX_SESSIONS)
    return fail("You have 100 sessions. Delete old sessions before recording another.");

  std::vector<std::string> apps;
  apps.reserve(allowed_apps.size());
  for (const auto& name : allowed_apps) apps.push_back(normalize_app_name(name));
  // Sorting lets std::unique drop duplicates, so "Chrome.exe" and "chrome.exe" count once toward
  // MAX_ALLOWED_APPS; an empty list is refused below, and a blank entry fails the ".exe" test.
  std::ranges::sort(apps);
  apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
  if (apps.empty() || apps.size() > MAX_ALLOWED_APPS ||
      std::ranges::any_of(apps, [](const std::string& a) { return is_invalid_app_name(a); })) {
    return fail("Select 1\u201312 executable names, for example EXCEL.EXE or chrome.exe. Paths are not accepted.");
  }

  Session session;
  session.id = new_uuid_v4();
  // The session keeps its own copy of the brief, so later changes to the brief leave it unchanged.
  session.brief = *brief;
  session.started_at = now_rfc3339();
  session.status = "active";
  session.allowed_apps = std::move(apps);
  session.capture_titles = capture_titles;
  append_event(session, session.started_at, "started");
  std::string id = session.id;
  // Newest first: the new session goes to the front of the list.
  mark_changed(workspace, *data.sessions.insert(data.sessions.begin(), std::move(session)));

  // The caller's rollback guard takes the new session out again when this refuses.
  if (file_form_size(data) > WORKSPACE_SOFT_LIMIT)
    return fail("The local workspace is nearly full. Delete old sessions before starting another.");
  return id;
}

// Pause and resume: from one running status to the other, with its event.
static std::expected<void, std::string> switch_running_status(Workspace& workspace, const char* from, const char* to,
                                                              const char* kind, const char* refusal) {
  Session* s = find_running_session_mut(workspace);
  if (!s) return fail(NO_SESSION);
  if (s->status != from) return fail(refusal);
  s->status = to;
  // Clearing last_sample makes the first sample after the switch add an event even when the same
  // window is still in front.
  s->last_sample.reset();
  append_event(*s, now_rfc3339(), kind);
  mark_changed(workspace, *s);
  return {};
}

std::expected<void, std::string> pause_session(Workspace& workspace) {
  return switch_running_status(workspace, "active", "paused", "paused", "This session is already paused.");
}

std::expected<void, std::string> resume_session(Workspace& workspace) {
  return switch_running_status(workspace, "paused", "active", "resumed", "This session is already running.");
}

// Stops a session from either running status; stopped_at and the "stopped" event share one
// timestamp.
std::expected<void, std::string> stop_session(Workspace& workspace) {
  Session* s = find_running_session_mut(workspace);
  if (!s) return fail(NO_SESSION);
  std::string now = now_rfc3339();
  s->status = "stopped";
  s->stopped_at = now;
  s->last_sample.reset();
  append_event(*s, now, "stopped");
  mark_changed(workspace, *s);
  return {};
}

std::expected<void, std::string> remove_session(Workspace& workspace, std::string_view id) {
  auto& sessions = workspace.data.sessions;
  auto it = std::ranges::find_if(sessions, [&](const Session& s) { return s.id == id; });
  if (it == sessions.end()) return fail("Session not found.");
  if (is_running(*it)) return fail("Stop this session before deleting it.");
  // Removes every session with this id, not only the one found.
  std::erase_if(sessions, [&](const Session& s) { return s.id == id; });
  // Marked without a session, since the changed session is gone.
  mark_changed(workspace);
  return {};
}

}  // namespace quellmar
