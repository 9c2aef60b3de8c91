// A JSON value put together from pieces that keep their identity, so that a large value
// that changes a little at a time can be carried a little at a time (the page's channel
// does); anyone else just takes the whole text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quellmar {

// A JSON value whose parts may be pieces: JSON texts named by a key that names their
// content, so that one key always stands for one text. Cheap to copy: pieces are shared.
class ComposedJson {
 public:
  struct Field;

  // A plain JSON value, given as its text.
  [[nodiscard]] static ComposedJson value(std::string json_text);
  // A JSON text that a receiver may keep and find again by `key`.
  [[nodiscard]] static ComposedJson piece(std::string key, std::shared_ptr<const std::string> json_text);
  [[nodiscard]] static ComposedJson array(std::vector<ComposedJson> items);
  // An object with these members, in this order.
  [[nodiscard]] static ComposedJson object(std::vector<Field> fields);

  // The whole value's JSON text.
  [[nodiscard]] std::string text() const;
  void append_text(std::string& out) const;
  // The length of text(), but for escapes in member names.
  [[nodiscard]] std::size_t text_size() const;

  // The value with each piece replaced by a reference to its key, as the page's bridge
  // reads it back: ["v",VALUE], ["p",KEY], ["a",[SHAPE,...]], ["o",[NAME,SHAPE,...]].
  void append_shape(std::string& out) const;

  // Calls `visit(key, json_text)` for every piece, in order.
  template <class Visit>
  void for_each_piece(Visit&& visit) const {
    if (kind_ == Kind::piece) {
      visit(text_, *piece_);
    }
    for (const ComposedJson& item : items_) {
      item.for_each_piece(visit);
    }
  }

 private:
  enum class Kind { value, piece, array, object };
  Kind kind_ = Kind::value;
  std::string text_;                         // the value's text, or the piece's key
  std::shared_ptr<const std::string> piece_;
  std::vector<std::string> names_;           // an object's member names
  std::vector<ComposedJson> items_;          // an array's items, an object's member values
};

struct ComposedJson::Field {
  std::string name;
  ComposedJson value;
};

}  // namespace quellmar
