/*
 * Turns one foreground sample into an event of the running session's timeline, and takes it back
 * when needed. A caller takes sample_rollback before record_sample; if the sample's save then
 * fails, roll_back_sample restores the few fields record_sample can change. Comparing each sample
 * with last_sample means only a change of app or title adds an event.
 */
#include "core/recording.h"

#include <algorithm>

#include "core/sessions.h"
#include "core/text.h"

namespace quellmar {
namespace {

// Appends the UTF-8 form of U+FFFD.
void put_replacement(std::string& out) { out.append("\xEF\xBF\xBD"); }

}  // namespace

// Each pass copies one whole sequence or turns one undecodable byte into U+FFFD, and either counts
// as one character; a lone 0xFF byte becomes three output bytes.
std::string truncate_title(std::string_view title) {
  std::string out;
  out.reserve(std::min<std::size_t>(title.size(), MAX_TITLE_CHARS * 4));
  std::size_t i = 0;
  for (std::size_t chars = 0; i < title.size() && chars < MAX_TITLE_CHARS; ++chars) {
    char32_t c;
    if (const std::size_t len = decode_utf8(title, i, c)) {
      out.append(title.substr(i, len));
      i += len;
    } else {
      put_replacement(out);
      ++i;
    }
  }
  return out;
}

bool record_sample(Workspace& workspace, std::optional<std::string_view> process,
                   std::optional<std::string_view> title, std::string_view now) {
  Session* s = find_running_session_mut(workspace);
  if (!s || s->status != "active") return false;
  // The sample that finds the cap reached appends the stop event instead, so a timeline ends at
  // most one event past the cap.
  if (s->events.size() >= MAX_SESSION_EVENTS) {
    s->status = "stopped";
    s->stopped_at = std::string(now);
    s->events.push_back(Event{std::string(now), "limit-reached", std::nullopt, std::nullopt});
    mark_changed(workspace, *s);
    return true;
  }

  // An absent process is the empty name; lowering only ASCII letters gives the form
  // normalize_app_name stored allowed_apps in.
  std::string name(process.value_or(std::string_view{}));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool allowed = std::ranges::find(s->allowed_apps, name) != s->allowed_apps.end();

  // Outside the allowed apps the key stays empty, so a run of such samples collapses into one
  // scope-gap event that keeps no name or title.
  LastSample key;
  if (allowed) {
    key.process = name;
    if (s->capture_titles && title) key.title = truncate_title(*title);
  }
  if (s->last_sample && *s->last_sample == key) return false;

  Event event;
  event.at = std::string(now);
  event.kind = allowed ? "focus" : "scope-gap";
  if (allowed) event.process = std::move(name);
  event.title = key.title;
  s->last_sample = std::move(key);
  s->events.push_back(std::move(event));
  mark_changed(workspace, *s);
  return true;
}

std::optional<SampleRollback> sample_rollback(const Workspace& workspace) {
  const Session* running = find_running_session(workspace);
  if (!running) return std::nullopt;
  return SampleRollback{.session = static_cast<std::size_t>(running - workspace.data.sessions.data()),
                        .events = running->events.size(),
                        .status = running->status,
                        .stopped_at = running->stopped_at,
                        .last_sample = running->last_sample};
}

void roll_back_sample(Workspace& workspace, const SampleRollback& rollback) {
  // The index holds only while the session list keeps the order it had when sample_rollback took
  // it.
  Session& session = workspace.data.sessions.at(rollback.session);
  // A sample only ever appends one event.
  session.events.resize(std::min(session.events.size(), rollback.events));
  session.status = rollback.status;
  session.stopped_at = rollback.stopped_at;
  session.last_sample = rollback.last_sample;
  mark_changed(workspace, session);
}

}  // namespace quellmar
