/*
 * Builds a ComposedJson tree through four factories and renders it in two ways: append_text writes
 * plain JSON, and append_shape writes a tagged nested-array form in which each piece is replaced
 * by its key. text() first asks text_size for the total length so that it can reserve once before
 * append_text walks the tree. Objects keep member names and values in two parallel vectors, with
 * names_[i] pairing with items_[i].
 */
#include "core/composed_json.h"

#include "core/json_writer.h"

namespace quellmar {

ComposedJson ComposedJson::value(std::string json_text) {
  ComposedJson out;
  out.kind_ = Kind::value;
  out.text_ = std::move(json_text);
  return out;
}

// For this kind, text_ holds the key rather than JSON text, and the shared pointer holds the JSON.
ComposedJson ComposedJson::piece(std::string key, std::shared_ptr<const std::string> json_text) {
  ComposedJson out;
  out.kind_ = Kind::piece;
  out.text_ = std::move(key);
  out.piece_ = std::move(json_text);
  return out;
}

ComposedJson ComposedJson::array(std::vector<ComposedJson> items) {
  ComposedJson out;
  out.kind_ = Kind::array;
  out.items_ = std::move(items);
  return out;
}

// Each field is split into names_ and items_ at the same index, keeping the given order; repeated
// names are kept as given.
ComposedJson ComposedJson::object(std::vector<Field> fields) {
  ComposedJson out;
  out.kind_ = Kind::object;
  out.names_.reserve(fields.size());
  out.items_.reserve(fields.size());
  for (Field& field : fields) {
    out.names_.push_back(std::move(field.name));
    out.items_.push_back(std::move(field.value));
  }
  return out;
}

std::string ComposedJson::text() const {
  std::string out;
  out.reserve(text_size());  // one allocation: the value may be many megabytes
  append_text(out);
  return out;
}

std::size_t ComposedJson::text_size() const {
  switch (kind_) {
    case Kind::value:
      return text_.size();
    case Kind::piece:
      return piece_->size();
    case Kind::array:
    case Kind::object:
      break;
  }
  // Brackets plus one comma between each pair of items; for example {"ab":1} counts 2 + 0 commas +
  // 1 for the value + 2 + 3 for the name = 8, its exact length.
  std::size_t size = 2 + (items_.empty() ? 0 : items_.size() - 1);  // brackets and commas
  for (const ComposedJson& item : items_) size += item.text_size();
  for (const std::string& name : names_) size += name.size() + 3;  // quotes and colon; escapes may add more
  return size;
}

void ComposedJson::append_text(std::string& out) const {
  switch (kind_) {
    case Kind::value:
      out += text_;
      return;
    case Kind::piece:
      out += *piece_;
      return;
    case Kind::array:
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        items_[i].append_text(out);
      }
      out += ']';
      return;
    case Kind::object:
      out += '{';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        // Names are escaped on the way out, which is why text_size may count short.
        append_json_string(out, names_[i]);
        out += ':';
        items_[i].append_text(out);
      }
      out += '}';
      return;
  }
}

void ComposedJson::append_shape(std::string& out) const {
  switch (kind_) {
    case Kind::value:
      // A plain value's JSON is copied raw after its tag, so its text is kept as it is inside the
      // shape.
      out += "[\"v\",";
      out += text_;
      out += ']';
      return;
    case Kind::piece:
      out += "[\"p\",";
      append_json_string(out, text_);
      out += ']';
      return;
    case Kind::array:
      out += "[\"a\",[";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        items_[i].append_shape(out);
      }
      out += "]]";
      return;
    case Kind::object:
      out += "[\"o\",[";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, names_[i]);
        out += ',';
        items_[i].append_shape(out);
      }
      out += "]]";
      return;
  }
}

}  // namespace quellmar
