#include "main/snapshot.h"

#include <cstdio>
#include <cstdlib>

#include "core/json_writer.h"
#include "main/app_state.h"
#include "core/path_text.h"

namespace quellmar {

namespace {

// A record whose text the cache does not have: copied under the lock, written after it.
template <class Record>
struct Unwritten {
  std::size_t index;
  Record copy;
};

template <class Record>
void take_records(const std::vector<Record>& records, const SnapshotCache& cache, std::vector<SnapshotRecord>& out,
                  std::vector<Unwritten<Record>>& unwritten) {
  out.reserve(records.size());
  unwritten.reserve(records.size());
  for (const Record& record : records) {
    SnapshotRecord entry{record.stamp.value, record.stamp.value != 0 ? cache.find(record.stamp.value) : nullptr};
    if (!entry.json) {
      unwritten.push_back({out.size(), record});
    }
#ifndef NDEBUG
    // A change that forgot to stamp its record would leave the page showing the old text.
    else if (*entry.json != write_compact(record)) {
      std::fprintf(stderr, "snapshot: a record changed without a new stamp (%llu)\n",
                   static_cast<unsigned long long>(record.stamp.value));
      std::abort();
    }
#endif
    out.push_back(std::move(entry));
  }
}

template <class Record>
void write_records(std::vector<Unwritten<Record>>& unwritten, std::vector<SnapshotRecord>& out) {
  for (Unwritten<Record>& record : unwritten) {
    out[record.index].json = std::make_shared<const std::string>(write_compact(record.copy));
  }
}

ComposedJson records_array(const std::vector<SnapshotRecord>& records) {
  std::vector<ComposedJson> items;
  items.reserve(records.size());
  for (const SnapshotRecord& record : records) {
    items.push_back(record.stamp != 0 ? ComposedJson::piece(std::to_string(record.stamp), record.json)
                                      : ComposedJson::value(*record.json));
  }
  return ComposedJson::array(std::move(items));
}

}  // namespace

std::shared_ptr<const std::string> SnapshotCache::find(std::uint64_t stamp) const {
  std::scoped_lock lock(mutex_);
  auto found = texts_.find(stamp);
  return found == texts_.end() ? nullptr : found->second;
}

void SnapshotCache::keep(const Snapshot& latest) {
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> texts;
  for (const auto* records : {&latest.briefs, &latest.sessions}) {
    for (const SnapshotRecord& record : *records) {
      if (record.stamp != 0) {
        texts.emplace(record.stamp, record.json);
      }
    }
  }
  std::scoped_lock lock(mutex_);
  texts_.swap(texts);
}

std::expected<Snapshot, std::string> snapshot(AppState& app) {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  Snapshot out;
  std::vector<Unwritten<Brief>> briefs;
  std::vector<Unwritten<Session>> sessions;
  take_records((*workspace)->data.briefs, app.snapshot_cache, out.briefs, briefs);
  take_records((*workspace)->data.sessions, app.snapshot_cache, out.sessions, sessions);
  out.storage_path = path_to_text((*workspace)->root);
  auto observer_error = app.observer_error.lock();
  if (!observer_error) {
    return std::unexpected(std::string(STATUS_BUSY));
  }
  out.observer_error = **observer_error;
  out.qa_mode = app.qa_mode;
  workspace->unlock();
  observer_error->unlock();

  write_records(briefs, out.briefs);
  write_records(sessions, out.sessions);
  app.snapshot_cache.keep(out);
  return out;
}

ComposedJson snapshot_pieces(const Snapshot& snapshot) {
  std::string storage_path;
  append_json_string(storage_path, snapshot.storage_path);
  std::string observer_error = "null";
  if (snapshot.observer_error) {
    observer_error.clear();
    append_json_string(observer_error, *snapshot.observer_error);
  }
  std::vector<ComposedJson::Field> data;
  data.push_back({"briefs", records_array(snapshot.briefs)});
  data.push_back({"sessions", records_array(snapshot.sessions)});
  std::vector<ComposedJson::Field> fields;
  fields.push_back({"data", ComposedJson::object(std::move(data))});
  fields.push_back({"storagePath", ComposedJson::value(std::move(storage_path))});
  fields.push_back({"observerError", ComposedJson::value(std::move(observer_error))});
  fields.push_back({"qaMode", ComposedJson::value(snapshot.qa_mode ? "true" : "false")});
  return ComposedJson::object(std::move(fields));
}

std::string snapshot_json(const Snapshot& snapshot) { return snapshot_pieces(snapshot).text(); }

}  // namespace quellmar
