// The strict reader. Its fault descriptions and positions follow one common reader's
// wording, so a message means the same wherever the file is opened: the position is
// the line (from 1) and the column (bytes since the last line feed) of the fault.
#include "core/json_reader.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace quellmar {
namespace {

// Fault texts for the reader; describe later appends the line and column to each.
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* NUMBER_OUT_OF_RANGE = "number out of range";
constexpr const char* INVALID_UNICODE = "invalid unicode code point";
constexpr const char* CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* KEY_MUST_BE_A_STRING = "key must be a string";
constexpr const char* LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARACTERS = "trailing characters";
constexpr const char* UNEXPECTED_END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr const char* RECURSION_LIMIT = "recursion limit exceeded";

// Thrown inside the reader only; read_data and read_brief turn it into the error value.
struct Fault {
  std::string message;
  std::size_t index;  // the position is that of the bytes before this index
};

// A read number: kind says which one of u, i or f holds the value, and the other two stay zero.
struct Number {
  enum Kind { unsigned_integer, signed_integer, floating } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// The shortest text that reads back as `v`, in the common reader's style:
// "1.0", "0.001", "1e16", "1.5e-7".
std::string float_text(double v) {
  char buffer[64];
  // With no precision given, to_chars yields the shortest digits that read back as v, in the form
  // d.ddde±XX; 64 bytes are more than that form ever needs.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  // Infinities and NaN keep the to_chars spelling, after the sign.
  if (sci == "inf" || sci == "nan") return sign + std::string(sci);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // The exponent follows 'e', and from_chars takes no leading '+', so a plus is stepped over; for
  // 1.5e-7, to_chars gives "1.5e-07", which yields digits "15" and exponent -7.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = sign;
  // point is the number of digits before the decimal point: 1.0 has digits "1" and point 1, giving
  // "1.0"; 1e15 has point 16 and gives fifteen zeros after the 1, then ".0"; 1e16 has point 17 and
  // falls through to "1e16".
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // One digit, the rest after a point, then the exponent as point - 1 without sign padding, so
    // 1.5e-7 stays "1.5e-7".
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

// A text quoted the way the common reader shows a string it did not expect.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char HEX[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += HEX[c >> 4];
          out += HEX[c & 0x0F];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Nonzero when some byte of v is zero; XOR with a repeated byte first turns a search for that byte
// into a search for zero.
inline std::uint64_t zero_bytes(std::uint64_t v) { return (v - ONES) & ~v & HIGHS; }

// The fields of one record: their keys, which are required in an object, and which may
// be left out at the end of the array form.
struct RecordSpec {
  const char* expected;     // "struct Brief"
  const char* length_text;  // "struct Brief with 12 elements"
  const std::string_view* names;
  int count;
  // Bit f of the two masks below refers to names[f].
  std::uint32_t required_in_object;
  std::uint32_t default_in_array;

  // Linear search by exact key; -1 marks a key the record does not know, which record() then
  // skips.
  int lookup(std::string_view key) const {
    for (int f = 0; f < count; ++f) {
      if (names[f] == key) return f;
    }
    return -1;
  }
};

constexpr std::string_view DATA_FIELDS[] = {"briefs", "sessions"};
constexpr std::string_view BRIEF_FIELDS[] = {"schemaVersion", "id",    "title",         "createdAt",
                                             "status",        "mode",  "answers",       "steps",
                                             "openQuestions", "clarifications", "category", "readiness"};
constexpr std::string_view ANSWERS_FIELDS[] = {"task",    "frequency", "steps",   "exceptions",
                                               "success", "approvals", "trigger", "effort"};
constexpr std::string_view SESSION_FIELDS[] = {"id",     "brief",       "startedAt",     "stoppedAt",
                                               "status", "allowedApps", "captureTitles", "events"};
constexpr std::string_view EVENT_FIELDS[] = {"at", "kind", "process", "title"};

// Data needs both members in object form. Brief requires fields 0 to 8, schemaVersion through
// openQuestions, in an object, and lets 9 to 11 (clarifications, category, readiness) be missing
// from the end of an array. Answers requires none in an object and lets any tail be missing in an
// array, so [] is accepted. Session requires all but stoppedAt (bit 3), and Event requires at and
// kind.
constexpr RecordSpec DATA_SPEC{"struct Data", "struct Data with 2 elements", DATA_FIELDS, 2, 0b11, 0};
constexpr RecordSpec BRIEF_SPEC{"struct Brief", "struct Brief with 12 elements", BRIEF_FIELDS, 12,
                                0b0001'1111'1111, 0b1110'0000'0000};
constexpr RecordSpec ANSWERS_SPEC{"struct Answers", "struct Answers with 8 elements", ANSWERS_FIELDS, 8, 0,
                                  0xFF};
constexpr RecordSpec SESSION_SPEC{"struct Session", "struct Session with 8 elements", SESSION_FIELDS, 8,
                                  0b1111'0111, 0};
constexpr RecordSpec EVENT_SPEC{"struct Event", "struct Event with 4 elements", EVENT_FIELDS, 4, 0b0011, 0};

class Reader {
 public:
  // The depth count starts one above max_depth because enter() faults when it reaches zero: with
  // max_depth 2, two nested containers bring it to 1 and a third to 0. The text is only viewed, so
  // it must outlive the reader.
  Reader(std::string_view text, int max_depth)
      : s_(text.data()), n_(text.size()), remaining_depth_(max_depth + 1) {}

  void data(Data& out) {
    // Field 0 is briefs and field 1 is sessions; each element is appended first and then filled in
    // place.
    record(DATA_SPEC, [&](int f) {
      if (f == 0) {
        seq([&] { brief(out.briefs.emplace_back()); });
      } else {
        seq([&] { session(out.sessions.emplace_back()); });
      }
    });
  }

  void brief(Brief& out) {
    record(BRIEF_SPEC, [&](int f) {
      switch (f) {
        // The cases follow the order of BRIEF_FIELDS, which record() uses to map keys and array
        // positions to f.
        case 0: out.schema_version = u32(); break;
        case 1: string(out.id); break;
        case 2: string(out.title); break;
        case 3: string(out.created_at); break;
        case 4: string(out.status); break;
        case 5: string(out.mode); break;
        case 6: answers(out.answers); break;
        case 7: strings(out.steps); break;
        case 8: strings(out.open_questions); break;
        case 9: clarifications(out.clarifications); break;
        // category and readiness take any JSON value; null leaves the optional empty.
        case 10: free_value(out.category); break;
        case 11: free_value(out.readiness); break;
      }
    });
  }

  // The document must end after the value, but for white space.
  void end() {
    skip_ws();
    if (i_ < n_) fault_peek(TRAILING_CHARACTERS);
  }

  // Fault is thrown only here and caught in read_document, which adds the line and column.
  [[noreturn]] void fault_at(std::size_t index, std::string message) { throw Fault{std::move(message), index}; }
  // A fault at the byte about to be read.
  [[noreturn]] void fault_peek(const char* message) { fault_at(std::min(n_, i_ + 1), message); }
  // Used where the offending byte was already consumed, so the reported position includes it;
  // fault_peek reaches one byte further to include the byte at hand.
  [[noreturn]] void fault_here(const char* message) { fault_at(i_, message); }

 private:
  void answers(Answers& out) {
    record(ANSWERS_SPEC, [&](int f) {
      // The array order matches ANSWERS_FIELDS, so f indexes it directly.
      std::string* fields[] = {&out.task,    &out.frequency, &out.steps,   &out.exceptions,
                               &out.success, &out.approvals, &out.trigger, &out.effort};
      string(*fields[f]);
    });
  }

  void session(Session& out) {
    record(SESSION_SPEC, [&](int f) {
      switch (f) {
        case 0: string(out.id); break;
        // A session holds a full copy of its brief, read under the same rules as an imported one.
        case 1: brief(out.brief); break;
        case 2: string(out.started_at); break;
        // stoppedAt may be null, which leaves the optional empty.
        case 3: optional_string(out.stopped_at); break;
        case 4: string(out.status); break;
        case 5: strings(out.allowed_apps); break;
        case 6: out.capture_titles = boolean(); break;
        case 7: seq([&] { event(out.events.emplace_back()); }); break;
      }
    });
  }

  void event(Event& out) {
    record(EVENT_SPEC, [&](int f) {
      switch (f) {
        case 0: string(out.at); break;
        case 1: string(out.kind); break;
        case 2: optional_string(out.process); break;
        case 3: optional_string(out.title); break;
      }
    });
  }

  // --- records and containers -------------------------------------------------------

  template <class ReadField>
  void record(const RecordSpec& spec, ReadField&& read_field) {
    // A record is accepted either as an object keyed by field name or as an array listing the
    // fields in spec order.
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    const char c = s_[i_];
    if (c == '{') {
      enter();
      ++i_;
      std::uint32_t seen = 0;
      bool first = true;
      // Unknown keys are checked for form and dropped; a known key seen twice faults before its
      // second value is read.
      while (next_key(first)) {
        ++i_;
        const int f = spec.lookup(string_view());
        if (f < 0) {
          colon();
          skip_value();
          continue;
        }
        if (seen & (1u << f)) {
          skip_ws();
          if (i_ < n_ && s_[i_] == '}') ++i_;
          fault_here_owned("duplicate field `" + std::string(spec.names[f]) + "`");
        }
        seen |= 1u << f;
        colon();
        read_field(f);
      }
      // next_key stopped at the brace without eating it.
      ++i_;  // the closing brace
      leave();
      // The lowest-numbered missing field is named: a Brief object lacking id and title has
      // missing 0b110, countr_zero gives 1, and the message is missing field `id`.
      if (std::uint32_t missing = spec.required_in_object & ~seen) {
        fault_here_owned("missing field `" + std::string(spec.names[std::countr_zero(missing)]) + "`");
      }
    } else if (c == '[') {
      enter();
      ++i_;
      bool first = true;
      // next_element leaves the closing bracket in place, so once one field is absent every later
      // one is too, and each must have its default bit. A Brief array of 9 elements passes; one of
      // 8 stops at f 8 with "invalid length 8, expected struct Brief with 12 elements".
      for (int f = 0; f < spec.count; ++f) {
        if (next_element(first)) {
          read_field(f);
        } else if (!(spec.default_in_array & (1u << f))) {
          ++i_;  // the closing bracket
          fault_here_owned("invalid length " + std::to_string(f) + ", expected " + spec.length_text);
        }
      }
      // Elements beyond spec.count fail here as trailing characters.
      end_seq();
      leave();
    } else {
      invalid_type(spec.expected);
    }
  }

  template <class ReadElement>
  void seq(ReadElement&& read_element) {
    // Calls read_element once per element, and never for an empty array.
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    if (s_[i_] != '[') invalid_type("a sequence");
    enter();
    ++i_;
    bool first = true;
    while (next_element(first)) read_element();
    end_seq();
    leave();
  }

  void strings(std::vector<std::string>& out) {
    seq([&] { string(out.emplace_back()); });
  }

  // Keys may be any string; each value must be an array of strings.
  void clarifications(std::map<std::string, std::vector<std::string>>& out) {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    if (s_[i_] != '{') invalid_type("a map");
    enter();
    ++i_;
    bool first = true;
    while (next_key(first)) {
      ++i_;
      std::string key(string_view());
      colon();
      std::vector<std::string> items;
      strings(items);
      out.insert_or_assign(std::move(key), std::move(items));  // a repeated key: the last wins
    }
    // next_key stopped at the closing brace; this eats it.
    ++i_;
    leave();
  }

  // Before an element: true when one follows, false at the closing bracket (not eaten).
  bool next_element(bool& first) {
    // The first element needs no comma and every later one needs exactly one; a comma right before
    // ']' is a trailing comma. If the first element itself starts with a comma, true is returned
    // and the value reader faults on it.
    skip_ws();
    if (i_ == n_) fault_peek(EOF_LIST);
    const char c = s_[i_];
    if (c == ']') return false;
    if (c == ',' && !first) {
      ++i_;
      skip_ws();
      if (i_ == n_) fault_peek(EOF_VALUE);
      if (s_[i_] == ']') fault_peek(TRAILING_COMMA);
      return true;
    }
    if (first) {
      first = false;
      return true;
    }
    fault_peek(EXPECTED_LIST_COMMA_OR_END);
  }

  // Before a member: true with the key's opening quote at hand, false at the closing brace.
  bool next_key(bool& first) {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_OBJECT);
    char c = s_[i_];
    if (c == '}') return false;
    if (c == ',' && !first) {
      ++i_;
      skip_ws();
      if (i_ == n_) fault_peek(EOF_VALUE);
      c = s_[i_];
      if (c == '}') fault_peek(TRAILING_COMMA);
    } else if (first) {
      first = false;
    } else {
      fault_peek(EXPECTED_OBJECT_COMMA_OR_END);
    }
    // Whatever comes after the opening brace or a comma must be a quote.
    if (c != '"') fault_peek(KEY_MUST_BE_A_STRING);
    return true;
  }

  void colon() {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_OBJECT);
    if (s_[i_] != ':') fault_peek(EXPECTED_COLON);
    ++i_;
  }

  // Runs after the last element a caller wanted: ']' is eaten; a comma before ']' is a trailing
  // comma; anything else, including a comma followed by another value, is trailing characters.
  void end_seq() {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_LIST);
    if (s_[i_] == ']') {
      ++i_;
      return;
    }
    if (s_[i_] == ',') {
      ++i_;
      skip_ws();
      if (i_ < n_ && s_[i_] == ']') fault_peek(TRAILING_COMMA);
    }
    fault_peek(TRAILING_CHARACTERS);
  }

  void enter() {
    if (--remaining_depth_ == 0) fault_peek(RECURSION_LIMIT);
  }
  // enter and leave pair up on every path that returns; after a throw the reader is dropped, so
  // its count no longer matters.
  void leave() { ++remaining_depth_; }

  // --- values -------------------------------------------------------------------------

  void string(std::string& out) {
    // The string is unescaped into out; any other kind of value faults, with that value named.
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    if (s_[i_] != '"') invalid_type("a string");
    ++i_;
    out.assign(string_view());
  }

  void optional_string(std::optional<std::string>& out) {
    skip_ws();
    // Only a leading 'n' is taken as null, and a misspelling then fails in ident; any other byte
    // goes to string().
    if (i_ < n_ && s_[i_] == 'n') {
      ++i_;
      ident("ull");
      out.reset();
      return;
    }
    string(out.emplace());
  }

  bool boolean() {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    if (s_[i_] == 't') {
      ++i_;
      ident("rue");
      return true;
    }
    if (s_[i_] == 'f') {
      ++i_;
      ident("alse");
      return false;
    }
    invalid_type("a boolean");
  }

  // Accepts an integer only in 0..UINT32_MAX: 4294967296 faults as an invalid value, -1 as an
  // invalid value with its signed text, and 1.0 as invalid type floating point `1.0`.
  std::uint32_t u32() {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    Number number;
    if (s_[i_] == '-') {
      ++i_;
      number = integer(false);
    } else if (s_[i_] >= '0' && s_[i_] <= '9') {
      number = integer(true);
    } else {
      invalid_type("u32");
    }
    switch (number.kind) {
      case Number::unsigned_integer:
        if (number.u <= UINT32_MAX) return static_cast<std::uint32_t>(number.u);
        fault_here_owned("invalid value: integer `" + std::to_string(number.u) + "`, expected u32");
      case Number::signed_integer:
        fault_here_owned("invalid value: integer `" + std::to_string(number.i) + "`, expected u32");
      case Number::floating:
        break;
    }
    fault_here_owned("invalid type: floating point `" + float_text(number.f) + "`, expected u32");
  }

  void free_value(std::optional<nlohmann::json>& out) {
    skip_ws();
    // Unlike a null inside the value, a top-level null is kept as an empty optional rather than as
    // a JSON null.
    if (i_ < n_ && s_[i_] == 'n') {
      ++i_;
      ident("ull");
      out.reset();
      return;
    }
    out.emplace();
    any(*out);
  }

  // The value of a key that no record knows: checked as well-formed JSON within the
  // depth bound and held nowhere. As the common reader does for such a value, numbers
  // are not converted (1e400 passes), \u escapes are checked for their form only, and
  // its faults have that reader's wording for a skipped value.
  void skip_value() {
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    switch (s_[i_]) {
      case 'n': ++i_; ident("ull"); return;
      case 't': ++i_; ident("rue"); return;
      case 'f': ++i_; ident("alse"); return;
      case '-': ++i_; skip_number(); return;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        skip_number();
        return;
      case '"': ++i_; skip_string(); return;
      case '[':
        enter();
        ++i_;
        skip_ws();
        if (i_ == n_) fault_peek(EOF_LIST);
        // An empty array is accepted; after a comma skip_value is called directly, so a comma
        // right before ']' fails as expected value.
        if (s_[i_] != ']') {
          for (;;) {
            skip_value();
            skip_ws();
            if (i_ == n_) fault_peek(EOF_LIST);
            if (s_[i_] == ']') break;
            if (s_[i_] != ',') fault_peek(EXPECTED_LIST_COMMA_OR_END);
            ++i_;
          }
        }
        ++i_;
        leave();
        return;
      case '{':
        enter();
        ++i_;
        skip_ws();
        if (i_ == n_) fault_peek(EOF_OBJECT);
        if (s_[i_] != '}') {
          for (;;) {
            // On the first pass and after each comma, white space has been skipped and the end of
            // text checked, so the byte at hand must open a key.
            if (s_[i_] != '"') fault_peek(KEY_MUST_BE_A_STRING);
            ++i_;
            skip_string();
            colon();
            skip_value();
            skip_ws();
            if (i_ == n_) fault_peek(EOF_OBJECT);
            if (s_[i_] == '}') break;
            if (s_[i_] != ',') fault_peek(EXPECTED_OBJECT_COMMA_OR_END);
            ++i_;
            skip_ws();
            if (i_ == n_) fault_peek(EOF_OBJECT);
          }
        }
        ++i_;
        leave();
        return;
      default:
        fault_peek(EXPECTED_VALUE);
    }
  }

  // After an optional '-' (already eaten): the form of a number, without its value.
  void skip_number() {
    // Same form as integer(): no leading zeros (01 fails), a point needs at least one digit after
    // it, and an exponent needs a digit after its optional sign.
    const char c = i_ < n_ ? s_[i_++] : '\0';
    if (c == '0') {
      if (i_ < n_ && is_digit(s_[i_])) fault_peek(INVALID_NUMBER);
    } else if (c >= '1' && c <= '9') {
      while (i_ < n_ && is_digit(s_[i_])) ++i_;
    } else {
      fault_here(INVALID_NUMBER);
    }
    if (i_ < n_ && s_[i_] == '.') {
      ++i_;
      const std::size_t digits = i_;
      while (i_ < n_ && is_digit(s_[i_])) ++i_;
      if (i_ == digits) fault_peek(INVALID_NUMBER);
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      const char d = i_ < n_ ? s_[i_++] : '\0';
      if (!is_digit(d)) fault_here(INVALID_NUMBER);
      while (i_ < n_ && is_digit(s_[i_])) ++i_;
    }
  }

  // After the opening quote: the form of a text, without unescaping it. The bytes must
  // still be UTF-8.
  void skip_string() {
    const std::size_t start = i_;
    for (;;) {
      if (i_ == n_) fault_here(EOF_STRING);
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') break;
      if (c == '\\') {
        ++i_;
        if (i_ == n_) fault_here(EOF_STRING);
        switch (s_[i_++]) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
          case 'u': hex4(); break;
          default: fault_here(INVALID_ESCAPE);
        }
        continue;
      }
      if (c < 0x20) fault_here(CONTROL_CHARACTER);
      ++i_;
    }
    const std::string_view text(s_ + start, i_ - start);
    ++i_;
    if (!is_valid_utf8(text)) fault_here(INVALID_UNICODE);
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Any JSON value, held in `out` (objects keep the last of a repeated key).
  void any(nlohmann::json& out) {
    // Numbers keep the kind integer() chose, so 5 is stored unsigned, -5 signed, and 5.0 or 1e3 as
    // a double.
    skip_ws();
    if (i_ == n_) fault_peek(EOF_VALUE);
    switch (s_[i_]) {
      case 'n':
        ++i_;
        ident("ull");
        out = nullptr;
        return;
      case 't':
        ++i_;
        ident("rue");
        out = true;
        return;
      case 'f':
        ++i_;
        ident("alse");
        out = false;
        return;
      case '-':
        ++i_;
        store(out, integer(false));
        return;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        store(out, integer(true));
        return;
      case '"':
        ++i_;
        out = std::string(string_view());
        return;
      case '[': {
        enter();
        ++i_;
        out = nlohmann::json::array();
        bool first = true;
        while (next_element(first)) {
          // A null slot is pushed first so that the element is parsed straight into place.
          out.push_back(nullptr);
          any(out.back());
        }
        end_seq();
        leave();
        return;
      }
      case '{': {
        enter();
        ++i_;
        out = nlohmann::json::object();
        bool first = true;
        while (next_key(first)) {
          ++i_;
          std::string key(string_view());
          colon();
          nlohmann::json item;
          any(item);
          out[std::move(key)] = std::move(item);
        }
        ++i_;
        leave();
        return;
      }
      default:
        fault_peek(EXPECTED_VALUE);
    }
  }

  static void store(nlohmann::json& out, const Number& number) {
    switch (number.kind) {
      case Number::unsigned_integer: out = number.u; break;
      case Number::signed_integer: out = number.i; break;
      case Number::floating: out = number.f; break;
    }
  }

  // The wrong kind of value at hand: reads it (to name it) and fails.
  [[noreturn]] void invalid_type(const char* expected) {
    // The message names what was found: the number 7 where a string is expected gives invalid
    // type: integer `7`, expected a string.
    std::string found;
    const char c = i_ < n_ ? s_[i_] : '\0';
    switch (c) {
      case 'n':
        ++i_;
        ident("ull");
        found = "null";
        break;
      case 't':
        ++i_;
        ident("rue");
        found = "boolean `true`";
        break;
      case 'f':
        ++i_;
        ident("alse");
        found = "boolean `false`";
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        bool positive = c != '-';
        if (!positive) ++i_;
        Number number = integer(positive);
        if (number.kind == Number::unsigned_integer) {
          found = "integer `" + std::to_string(number.u) + "`";
        } else if (number.kind == Number::signed_integer) {
          found = "integer `" + std::to_string(number.i) + "`";
        } else {
          found = "floating point `" + float_text(number.f) + "`";
        }
        break;
      }
      case '"': {
        ++i_;
        found = "string " + debug_quoted(string_view());
        break;
      }
      // Containers are named without being read.
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      // A byte that begins no JSON value faults as expected value instead of invalid type.
      default: fault_peek(EXPECTED_VALUE);
    }
    fault_here_owned("invalid type: " + found + ", expected " + expected);
  }

  [[noreturn]] void fault_here_owned(std::string message) { fault_at(i_, std::move(message)); }

  // Matches the rest of a keyword after its first byte was taken. Running out of text is EOF, and
  // a different byte is expected ident. What follows is not checked here, so "truex" fails later,
  // at the next comma or bracket check.
  void ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (i_ == n_) fault_here(EOF_VALUE);
      if (s_[i_++] != *p) fault_here(EXPECTED_IDENT);
    }
  }

  // Only space, line feed, tab and carriage return count, as JSON defines white space.
  void skip_ws() {
    while (i_ < n_) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      ++i_;
    }
  }

  // --- numbers ------------------------------------------------------------------------

  // After an optional '-' (already eaten). Integers that fit 64 bits stay integers.
  Number integer(bool positive) {
    // start covers the '-' already eaten, so from_chars below sees the sign.
    const std::size_t start = positive ? i_ : i_ - 1;
    if (i_ == n_) fault_here(EOF_VALUE);
    const char c = s_[i_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (c == '0') {
      if (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') fault_peek(INVALID_NUMBER);
    } else if (c >= '1' && c <= '9') {
      significand = static_cast<std::uint64_t>(c - '0');
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') {
        const auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
        // UINT64_MAX is 18446744073709551615: a significand above 1844674407370955161, or equal to
        // it with a next digit above 5, would overflow, so accumulation stops and the number is
        // parsed whole as a double.
        if (!overflow && significand >= UINT64_MAX / 10 &&
            (significand > UINT64_MAX / 10 || digit > UINT64_MAX % 10))
          overflow = true;
        if (!overflow) significand = significand * 10 + digit;
        ++i_;
      }
    } else {
      fault_here(INVALID_NUMBER);
    }
    bool is_float = overflow;
    if (i_ < n_ && s_[i_] == '.') {
      is_float = true;
      ++i_;
      const std::size_t digits = i_;
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      // A point at the very end of the text is EOF; a point followed by a non-digit is an invalid
      // number.
      if (i_ == digits) fault_peek(i_ < n_ ? INVALID_NUMBER : EOF_VALUE);
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ == n_) fault_here(EOF_VALUE);
      const char d = s_[i_++];
      if (d < '0' || d > '9') fault_here(INVALID_NUMBER);
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    Number number;
    if (!is_float) {
      if (positive) {
        number.kind = Number::unsigned_integer;
        number.u = significand;
      } else if (significand != 0 && significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        number.kind = Number::signed_integer;
        number.i = static_cast<std::int64_t>(0 - significand);
      } else {
        // -0 and integers below the 64-bit range are held as floating point.
        number.kind = Number::floating;
        number.f = -static_cast<double>(significand);
      }
      return number;
    }
    number.kind = Number::floating;
    // The whole lexeme, sign included, is handed to from_chars so that rounding happens once.
    auto [ptr, ec] = std::from_chars(s_ + start, s_ + i_, number.f);
    (void)ptr;
    // from_chars reports out of range for values too large or too small for a double and leaves
    // number.f unset, so the text itself decides which case applies.
    if (ec == std::errc::result_out_of_range) {
      if (magnitude_is_large(start)) fault_here(NUMBER_OUT_OF_RANGE);
      number.f = positive ? 0.0 : -0.0;  // too small: rounds to zero
    }
    return number;
  }

  // For a number that does not fit a double: true when it is too large, false when it
  // is too close to zero.
  bool magnitude_is_large(std::size_t start) const {
    // Estimates the decimal position of the first nonzero digit. If the integer part is nonzero,
    // it is that part's digit count from the first nonzero digit plus the exponent. Otherwise it
    // is the exponent minus the zeros right after the point. 1e400 gives 1 + 400 = 401, too large;
    // 0.001e-400 gives -400 - 2 = -402, which rounds to zero.
    std::size_t p = start;
    if (s_[p] == '-') ++p;
    long long before_point = 0;
    bool seen_nonzero = false;
    long long leading_fraction_zeros = 0;
    for (; p < i_ && s_[p] >= '0' && s_[p] <= '9'; ++p) {
      if (s_[p] != '0') seen_nonzero = true;
      if (seen_nonzero) ++before_point;
    }
    if (p < i_ && s_[p] == '.') {
      for (++p; p < i_ && s_[p] >= '0' && s_[p] <= '9'; ++p) {
        if (!seen_nonzero && s_[p] == '0') ++leading_fraction_zeros;
        if (s_[p] != '0') seen_nonzero = true;
      }
    }
    long long exponent = 0;
    if (p < i_ && (s_[p] == 'e' || s_[p] == 'E')) {
      ++p;
      // integer() already required a digit after the optional sign, so these reads stay inside the
      // lexeme.
      bool negative = s_[p] == '-';
      if (s_[p] == '+' || s_[p] == '-') ++p;
      // Capping at one billion keeps a long run of exponent digits from overflowing the
      // accumulator.
      for (; p < i_; ++p) exponent = std::min<long long>(exponent * 10 + (s_[p] - '0'), 1'000'000'000LL);
      if (negative) exponent = -exponent;
    }
    const long long magnitude = before_point > 0 ? before_point + exponent : exponent - leading_fraction_zeros;
    return magnitude > 0;
  }

  // --- strings ------------------------------------------------------------------------

  // After the opening quote: the unescaped text, a view into the document or into the
  // scratch buffer, valid until the next string is read.
  std::string_view string_view() {
    // Scans in two phases: whole 8-byte words while none can hold a quote, backslash or control
    // byte, then single bytes. The result is a view into the document unless an escape forces the
    // slow path. high collects every byte passed so that UTF-8 is checked only when some byte has
    // its top bit set.
    const std::size_t start = i_;
    std::uint64_t high = 0;
    // Fast path: runs of bytes that need no attention.
    for (;;) {
      while (i_ + 8 <= n_) {
        std::uint64_t w;
        std::memcpy(&w, s_ + i_, 8);
        // The first term is nonzero when some byte is below 0x20, and the other two when some byte
        // is a quote or a backslash.
        const std::uint64_t special =
            ((w - ONES * 0x20) & ~w & HIGHS) | zero_bytes(w ^ (ONES * '"')) | zero_bytes(w ^ (ONES * '\\'));
        // Any hit drops to the byte-by-byte loop below, which finds the exact byte.
        if (special) break;
        high |= w;
        i_ += 8;
      }
      if (i_ == n_) fault_here(EOF_STRING);
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        std::string_view text(s_ + start, i_ - start);
        ++i_;
        if ((high & HIGHS) && !is_valid_utf8(text)) fault_here(INVALID_UNICODE);
        return text;
      }
      if (c == '\\') break;
      // The control byte counts as read before the fault, so the reported position includes it.
      if (c < 0x20) {
        ++i_;
        fault_here(CONTROL_CHARACTER);
      }
      high |= c;
      ++i_;
    }
    // Slow path: the text holds escapes.
    scratch_.assign(s_ + start, i_ - start);
    // Bytes from the fast path set this through high, and later raw bytes set it below; text
    // produced by escapes comes from put_utf8 and does not set it.
    bool check_utf8 = (high & HIGHS) != 0;
    for (;;) {
      if (i_ == n_) fault_here(EOF_STRING);
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        if (check_utf8 && !is_valid_utf8(scratch_)) fault_here(INVALID_UNICODE);
        return scratch_;
      }
      if (c == '\\') {
        ++i_;
        escape();
        continue;
      }
      if (c < 0x20) {
        ++i_;
        fault_here(CONTROL_CHARACTER);
      }
      if (c >= 0x80) check_utf8 = true;
      scratch_ += static_cast<char>(c);
      ++i_;
    }
  }

  // Called just after a backslash; appends the decoded character to scratch_.
  void escape() {
    if (i_ == n_) fault_here(EOF_STRING);
    const char c = s_[i_++];
    switch (c) {
      case '"': scratch_ += '"'; return;
      case '\\': scratch_ += '\\'; return;
      case '/': scratch_ += '/'; return;
      case 'b': scratch_ += '\b'; return;
      case 'f': scratch_ += '\f'; return;
      case 'n': scratch_ += '\n'; return;
      case 'r': scratch_ += '\r'; return;
      case 't': scratch_ += '\t'; return;
      case 'u': break;
      default: fault_here(INVALID_ESCAPE);
    }
    std::uint32_t code = hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) fault_here(LONE_LEADING_SURROGATE);
    if (code >= 0xD800 && code <= 0xDBFF) {
      // The character that should have begun the second escape counts as read.
      if (i_ == n_) fault_here(EOF_STRING);
      if (s_[i_++] != '\\') fault_here(UNEXPECTED_END_OF_HEX_ESCAPE);
      if (i_ == n_) fault_here(EOF_STRING);
      if (s_[i_++] != 'u') fault_here(UNEXPECTED_END_OF_HEX_ESCAPE);
      const std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fault_here(LONE_LEADING_SURROGATE);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(code);
  }

  std::uint32_t hex4() {
    // With fewer than four bytes left, the position is moved to the end of the text so that the
    // EOF fault is reported there.
    if (i_ + 4 > n_) {
      i_ = n_;
      fault_here(EOF_STRING);
    }
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        fault_here(INVALID_ESCAPE);
      }
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
  }

  // Encodes one code point in one to four bytes, by range; 0xE9 becomes 0xC3 0xA9. Surrogates
  // never arrive here, since escape() pairs or refuses them.
  void put_utf8(std::uint32_t c) {
    if (c < 0x80) {
      scratch_ += static_cast<char>(c);
    } else if (c < 0x800) {
      scratch_ += static_cast<char>(0xC0 | c >> 6);
      scratch_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      scratch_ += static_cast<char>(0xE0 | c >> 12);
      scratch_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      scratch_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      scratch_ += static_cast<char>(0xF0 | c >> 18);
      scratch_ += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      scratch_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      scratch_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // s_ and n_ view the document, i_ is the next byte to read, and scratch_ holds the decoded text
  // of the last string with escapes.
  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  int remaining_depth_;
  std::string scratch_;
};

std::string describe(std::string_view text, const Fault& fault) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = std::min(fault.index, text.size());
  for (std::size_t k = 0; k < end; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return fault.message + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

template <class Record, class Read>
std::expected<Record, std::string> read_document(std::string_view text, int max_depth, Read&& read) {
  Reader reader(text, max_depth);
  // The record is default-constructed and filled in place; on a fault the partly read record is
  // discarded.
  Record record;
  try {
    read(reader, record);
    // Runs only after a complete value, so text after it fails the whole read.
    reader.end();
  } catch (const Fault& fault) {
    return std::unexpected(describe(text, fault));
  }
  return record;
}

}  // namespace

std::expected<Data, std::string> read_data(std::string_view bytes) {
  return read_document<Data>(bytes, MAX_JSON_DEPTH, [](Reader& r, Data& d) { r.data(d); });
}

std::expected<Brief, std::string> read_brief(std::string_view text, int max_depth) {
  return read_document<Brief>(text, max_depth, [](Reader& r, Brief& b) { r.brief(b); });
}

}  // namespace quellmar
