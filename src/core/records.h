// The records of the workspace: the whole workspace (`Data`), briefs, their answers,
// observation sessions and their timeline events. Plain data; reading and writing live
// in json_reader.h and json_writer.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmar {

// When a record last changed, as the open workspace counts its changes (Workspace::revision).
// Memory only and never written. It is bookkeeping, not content: two records with equal
// fields are equal whatever their stamps say.
struct ChangeStamp {
  std::uint64_t value = 0;  // 0: never stamped

  friend bool operator==(const ChangeStamp&, const ChangeStamp&) { return true; }
};

// The eight answer texts of a brief. Missing keys read as empty texts.
struct Answers {
  std::string task;
  std::string frequency;
  std::string steps;
  std::string exceptions;
  std::string success;
  std::string approvals;
  std::string trigger;
  std::string effort;

  friend bool operator==(const Answers&, const Answers&) = default;
};

// One workflow brief (version 1 is the only one imports accept).
struct Brief {
  std::uint32_t schema_version = 0;                                  // "schemaVersion"
  std::string id;
  std::string title;
  std::string created_at;                                            // "createdAt"
  std::string status;
  std::string mode;
  Answers answers;
  std::vector<std::string> steps;
  std::vector<std::string> open_questions;                           // "openQuestions"
  std::map<std::string, std::vector<std::string>> clarifications;    // keys in byte order
  // Free values, never examined here. nlohmann::json's objects keep their keys in byte order.
  std::optional<nlohmann::json> category;
  std::optional<nlohmann::json> readiness;
  ChangeStamp stamp;                                                 // memory only

  friend bool operator==(const Brief&, const Brief&) = default;
};

// One entry of a session's timeline. Only "focus" events carry `process` (and `title`
// when the session captures titles).
struct Event {
  std::string at;
  std::string kind;
  std::optional<std::string> process;
  std::optional<std::string> title;

  friend bool operator==(const Event&, const Event&) = default;
};

// What the last recorded sample was; kept in memory only, never written.
struct LastSample {
  std::string process;
  std::optional<std::string> title;

  friend bool operator==(const LastSample&, const LastSample&) = default;
};

// One observation session with its own copy of the brief it was started from.
struct Session {
  std::string id;
  Brief brief;
  std::string started_at;                   // "startedAt"
  std::optional<std::string> stopped_at;    // "stoppedAt", written as null when absent
  std::string status;
  std::vector<std::string> allowed_apps;    // "allowedApps"
  bool capture_titles = false;              // "captureTitles"
  std::vector<Event> events;                // oldest first
  std::optional<LastSample> last_sample;    // memory only
  ChangeStamp stamp;                        // memory only

  friend bool operator==(const Session&, const Session&) = default;
};

// The whole workspace: the top-level object of workspace.json.
struct Data {
  std::vector<Brief> briefs;
  std::vector<Session> sessions;  // newest first

  friend bool operator==(const Data&, const Data&) = default;
};

// A deep copy of everything, `last_sample` and the stamps included.
[[nodiscard]] Data clone_data(const Data& data);

}  // namespace quellmar
