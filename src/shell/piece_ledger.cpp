#include "shell/piece_ledger.h"

#include "core/json_writer.h"

namespace quellmar {

std::string PieceLedger::envelope(const std::string& command, std::uint64_t held, const ComposedJson& value) {
  std::string shape;
  value.append_shape(shape);

  std::scoped_lock lock(mutex_);
  auto last = sent_.find(command);
  const bool holds_last = held != 0 && last != sent_.end() && last->second.id == held;
  if (holds_last && last->second.shape == shape) {
    return "{\"ok\":true,\"same\":" + std::to_string(held) + "}";
  }

  Sent next;
  next.id = ++last_id_;
  std::string out = "{\"ok\":true,\"composed\":{\"id\":" + std::to_string(next.id) + ",\"shape\":" + shape +
                    ",\"pieces\":{";
  bool first = true;
  value.for_each_piece([&](const std::string& key, const std::string& json_text) {
    const bool page_has_it = holds_last && last->second.keys.contains(key);
    if (!next.keys.insert(key).second || page_has_it) {
      return;  // sent once per reply, and never again while the page holds it
    }
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    out += json_text;
  });
  out += "}}}";
  next.shape = std::move(shape);
  sent_[command] = std::move(next);
  return out;
}

}  // namespace quellmar
