// The page channel's record of what it sent in pieces, so that a large value that changes
// a little at a time crosses to the page a little at a time. No toolkit here.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/composed_json.h"

namespace quellmar {

// What the page's bridge was last sent in pieces, per command. For a call from a page that
// holds the value of an earlier reply, the next envelope says "the same" when nothing
// changed, else carries the shape and only the pieces that the page does not hold; a page
// that holds nothing, or not the value last sent, gets every piece. Safe from any thread.
class PieceLedger {
 public:
  // The reply envelope for `value`, the answer to `command` from a page that holds the
  // value of reply `held` (0: none): {"ok":true,"same":ID} or
  // {"ok":true,"composed":{"id":ID,"shape":SHAPE,"pieces":{KEY:VALUE,...}}}.
  [[nodiscard]] std::string envelope(const std::string& command, std::uint64_t held, const ComposedJson& value);

 private:
  struct Sent {
    std::uint64_t id = 0;
    std::string shape;
    std::unordered_set<std::string> keys;
  };
  std::mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::string, Sent> sent_;
};

}  // namespace quellmar
