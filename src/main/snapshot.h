// The snapshot that the page polls about once a second, kept cheap for a large workspace:
// each brief and session is written to JSON once per change, and every later snapshot
// shares that text until the record's stamp moves again.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/composed_json.h"

namespace quellmar {

struct AppState;

// One record's compact JSON text and the stamp it was written at (0: a record that was
// never stamped, whose text is never kept).
struct SnapshotRecord {
  std::uint64_t stamp = 0;
  std::shared_ptr<const std::string> json;
};

struct Snapshot {
  std::vector<SnapshotRecord> briefs;    // in the workspace's order
  std::vector<SnapshotRecord> sessions;  // newest first
  std::string storage_path;
  std::optional<std::string> observer_error;
  bool qa_mode = false;
};

// The texts of the records of the latest snapshot, by stamp. A stamp names one state of
// one record for the whole run, so a text found here is that record's text now.
class SnapshotCache {
 public:
  [[nodiscard]] std::shared_ptr<const std::string> find(std::uint64_t stamp) const;
  // Keeps the texts of exactly these records: whatever the page saw before and no longer
  // sees is let go.
  void keep(const Snapshot& latest);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> texts_;
};

// Takes the workspace lock, then the observer-error lock. Only records that changed since
// the last snapshot are copied, and they are written after both locks are released.
[[nodiscard]] std::expected<Snapshot, std::string> snapshot(AppState& app);
// The snapshot's whole JSON text: {"data":{"briefs":[...],"sessions":[...]},"storagePath":...,
// "observerError":...,"qaMode":...}.
[[nodiscard]] std::string snapshot_json(const Snapshot& snapshot);
// The same value with each record a piece named by its stamp, for the page's channel.
[[nodiscard]] ComposedJson snapshot_pieces(const Snapshot& snapshot);

}  // namespace quellmar
