#include "core/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace quellmar {
namespace {

// Where the text goes: a string, or a counter when only the length is wanted.
// The string sink writes through a raw pointer into room it makes ahead of time, so a
// token costs a bounds check and a copy.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out), used_(out.size()) {
    grow(std::max<std::size_t>(out.capacity() - out.size(), 64 * 1024));
  }
  StringSink(const StringSink&) = delete;
  StringSink& operator=(const StringSink&) = delete;
  ~StringSink() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

  // Makes room for at least `n` more bytes.
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
  }
  void put(char c) {
    reserve(1);
    *p_++ = c;
  }
  void put(std::string_view s) {
    reserve(s.size());
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // Unchecked writes, after reserve().
  void put_unchecked(char c) { *p_++ = c; }
  void put_unchecked(const char* s, std::size_t n) {
    std::memcpy(p_, s, n);
    p_ += n;
  }
  char* cursor() { return p_; }
  void advance(std::size_t n) { p_ += n; }

 private:
  void grow(std::size_t n) {
    const std::size_t used = p_ == nullptr ? used_ : static_cast<std::size_t>(p_ - out_.data());
    const std::size_t size = std::max(out_.size() * 2, used + n);
    out_.resize_and_overwrite(size, [](char*, std::size_t m) { return m; });
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  std::size_t used_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

struct CountSink {
  std::size_t n = 0;
  void put(char) { ++n; }
  void put(std::string_view s) { n += s.size(); }
};

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// True when any of the eight bytes is below 0x20, '"' or '\\'.
inline bool has_special(std::uint64_t w) {
  auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
  const std::uint64_t below = (w - ONES * 0x20) & ~w & HIGHS;
  return (below | has_zero(w ^ (ONES * '"')) | has_zero(w ^ (ONES * '\\'))) != 0;
}

inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The escape of one byte that needs it; returns its length.
inline std::size_t escape_of(unsigned char c, char* esc) {
  static constexpr char HEX[] = "0123456789abcdef";
  esc[0] = '\\';
  switch (c) {
    case '"': esc[1] = '"'; return 2;
    case '\\': esc[1] = '\\'; return 2;
    case '\b': esc[1] = 'b'; return 2;
    case '\f': esc[1] = 'f'; return 2;
    case '\n': esc[1] = 'n'; return 2;
    case '\r': esc[1] = 'r'; return 2;
    case '\t': esc[1] = 't'; return 2;
    default:
      esc[1] = 'u';
      esc[2] = '0';
      esc[3] = '0';
      esc[4] = HEX[c >> 4];
      esc[5] = HEX[c & 0x0F];
      return 6;
  }
}

// Counting: the text's length plus what its escapes add.
void put_string(CountSink& sink, std::string_view text) {
  std::size_t n = text.size() + 2;
  const char* p = text.data();
  const char* end = p + text.size();
  char esc[6];
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!has_special(w)) {
        p += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*p++);
    if (needs_escape(c)) n += escape_of(c, esc) - 1;
  }
  sink.n += n;
}

// Writing: eight bytes at a time are copied whole when none needs escaping.
void put_string(StringSink& sink, std::string_view text) {
  constexpr std::size_t CHUNK = 4096;
  sink.put('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const std::size_t chunk = std::min<std::size_t>(CHUNK, static_cast<std::size_t>(end - p));
    const char* const stop = p + chunk;
    sink.reserve(chunk * 6 + 8);
    char* out = sink.cursor();
    char* const out_start = out;
    while (p < stop) {
      if (stop - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, &w, 8);
        if (!has_special(w)) {
          p += 8;
          out += 8;
          continue;
        }
      }
      const auto c = static_cast<unsigned char>(*p++);
      if (needs_escape(c)) {
        out += escape_of(c, out);
      } else {
        *out++ = static_cast<char>(c);
      }
    }
    sink.advance(static_cast<std::size_t>(out - out_start));
  }
  sink.put('"');
}

constexpr std::string_view SPACES =
    "                                                                                                    "
    "                                                                                                    "
    "                                                                                                    ";

template <class Sink, bool Pretty>
class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  void data(const Data& d) {
    open('{');
    bool first = true;
    key(first, "briefs");
    list(d.briefs, [&](const Brief& b) { brief(b); });
    key(first, "sessions");
    list(d.sessions, [&](const Session& s) { session(s); });
    close('}', true);
  }

  void brief(const Brief& b) {
    open('{');
    bool first = true;
    key(first, "schemaVersion");
    integer(b.schema_version);
    key(first, "id");
    put_string(sink_, b.id);
    key(first, "title");
    put_string(sink_, b.title);
    key(first, "createdAt");
    put_string(sink_, b.created_at);
    key(first, "status");
    put_string(sink_, b.status);
    key(first, "mode");
    put_string(sink_, b.mode);
    key(first, "answers");
    answers(b.answers);
    key(first, "steps");
    strings(b.steps);
    key(first, "openQuestions");
    strings(b.open_questions);
    key(first, "clarifications");
    if (b.clarifications.empty()) {
      sink_.put(std::string_view("{}"));
    } else {
      open('{');
      bool first_key = true;
      for (const auto& [k, items] : b.clarifications) {
        separator(first_key);
        put_string(sink_, k);
        colon();
        strings(items);
      }
      close('}', true);
    }
    if (b.category) {
      key(first, "category");
      value(*b.category);
    }
    if (b.readiness) {
      key(first, "readiness");
      value(*b.readiness);
    }
    close('}', true);
  }

  void answers(const Answers& a) {
    open('{');
    bool first = true;
    key(first, "task");
    put_string(sink_, a.task);
    key(first, "frequency");
    put_string(sink_, a.frequency);
    key(first, "steps");
    put_string(sink_, a.steps);
    key(first, "exceptions");
    put_string(sink_, a.exceptions);
    key(first, "success");
    put_string(sink_, a.success);
    key(first, "approvals");
    put_string(sink_, a.approvals);
    key(first, "trigger");
    put_string(sink_, a.trigger);
    key(first, "effort");
    put_string(sink_, a.effort);
    close('}', true);
  }

  void session(const Session& s) {
    open('{');
    bool first = true;
    key(first, "id");
    put_string(sink_, s.id);
    key(first, "brief");
    brief(s.brief);
    key(first, "startedAt");
    put_string(sink_, s.started_at);
    key(first, "stoppedAt");
    if (s.stopped_at) {
      put_string(sink_, *s.stopped_at);
    } else {
      sink_.put(std::string_view("null"));
    }
    key(first, "status");
    put_string(sink_, s.status);
    key(first, "allowedApps");
    strings(s.allowed_apps);
    key(first, "captureTitles");
    sink_.put(std::string_view(s.capture_titles ? "true" : "false"));
    key(first, "events");
    list(s.events, [&](const Event& e) { event(e); });
    close('}', true);
  }

  void event(const Event& e) {
    open('{');
    bool first = true;
    key(first, "at");
    put_string(sink_, e.at);
    key(first, "kind");
    put_string(sink_, e.kind);
    if (e.process) {
      key(first, "process");
      put_string(sink_, *e.process);
    }
    if (e.title) {
      key(first, "title");
      put_string(sink_, *e.title);
    }
    close('}', true);
  }

 private:
  void open(char bracket) {
    sink_.put(bracket);
    ++depth_;
  }
  void close(char bracket, bool had_members) {
    --depth_;
    if (had_members) newline();
    sink_.put(bracket);
  }
  void newline() {
    if constexpr (Pretty) {
      const std::size_t n = static_cast<std::size_t>(depth_) * 2;
      if constexpr (std::is_same_v<Sink, StringSink>) {
        if (n <= 256) {
          // Fixed-size copies: far cheaper than a copy of variable length per line.
          sink_.reserve(1 + 256 + 32);
          char* out = sink_.cursor();
          *out = '\n';
          for (std::size_t k = 0; k < n; k += 32) std::memcpy(out + 1 + k, SPACES.data(), 32);
          sink_.advance(1 + n);
          return;
        }
      }
      sink_.put('\n');
      for (std::size_t left = n; left > 0;) {
        const std::size_t chunk = std::min(left, SPACES.size());
        sink_.put(SPACES.substr(0, chunk));
        left -= chunk;
      }
    }
  }
  void separator(bool& first) {
    if (!first) sink_.put(',');
    first = false;
    newline();
  }
  void colon() {
    if constexpr (Pretty) {
      sink_.put(std::string_view(": "));
    } else {
      sink_.put(':');
    }
  }
  // Record keys are fixed camelCase words that need no escaping; their length is known
  // when this is compiled.
  template <std::size_t N>
  void key(bool& first, const char (&name)[N]) {
    separator(first);
    constexpr std::size_t length = N - 1;
    if constexpr (std::is_same_v<Sink, StringSink>) {
      sink_.reserve(length + 4);
      char* out = sink_.cursor();
      out[0] = '"';
      std::memcpy(out + 1, name, length);
      out[length + 1] = '"';
      out[length + 2] = ':';
      out[length + 3] = ' ';
      sink_.advance(Pretty ? length + 4 : length + 3);
    } else {
      sink_.n += length + (Pretty ? 4 : 3);
    }
  }
  template <class T>
  void integer(T v) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    (void)ec;
    sink_.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  template <class T, class F>
  void list(const std::vector<T>& items, F&& each) {
    if (items.empty()) {
      sink_.put(std::string_view("[]"));
      return;
    }
    open('[');
    bool first = true;
    for (const T& item : items) {
      separator(first);
      each(item);
    }
    close(']', true);
  }
  void strings(const std::vector<std::string>& items) {
    list(items, [&](const std::string& s) { put_string(sink_, s); });
  }

  void value(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
      case T::null:
      case T::discarded:
        sink_.put(std::string_view("null"));
        break;
      case T::boolean:
        sink_.put(std::string_view(v.get<bool>() ? "true" : "false"));
        break;
      case T::number_integer:
        integer(v.get<std::int64_t>());
        break;
      case T::number_unsigned:
        integer(v.get<std::uint64_t>());
        break;
      case T::number_float:
        sink_.put(std::string_view(v.dump()));
        break;
      case T::string:
        put_string(sink_, v.get_ref<const std::string&>());
        break;
      case T::array: {
        if (v.empty()) {
          sink_.put(std::string_view("[]"));
          break;
        }
        open('[');
        bool first = true;
        for (const auto& item : v) {
          separator(first);
          value(item);
        }
        close(']', true);
        break;
      }
      case T::object: {
        if (v.empty()) {
          sink_.put(std::string_view("{}"));
          break;
        }
        open('{');
        bool first = true;
        for (const auto& [k, item] : v.items()) {
          separator(first);
          put_string(sink_, k);
          colon();
          value(item);
        }
        close('}', true);
        break;
      }
      case T::binary:
        // Never produced by the reader; written as the array of its bytes.
        value(nlohmann::json(v.get_binary()));
        break;
    }
  }

  Sink& sink_;
  int depth_ = 0;
};

template <bool Pretty, class Record>
void write_to(std::string& out, const Record& record) {
  StringSink sink(out);
  Writer<StringSink, Pretty> writer(sink);
  if constexpr (std::is_same_v<Record, Data>) {
    writer.data(record);
  } else if constexpr (std::is_same_v<Record, Brief>) {
    writer.brief(record);
  } else {
    writer.session(record);
  }
}

nlohmann::json strings_value(const std::vector<std::string>& items) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& s : items) array.push_back(s);
  return array;
}

}  // namespace

std::size_t file_form_size(const Data& data) {
  CountSink sink;
  Writer<CountSink, true> writer(sink);
  writer.data(data);
  return sink.n;
}

std::string write_file_form(const Data& data) {
  // Counting first costs less than growing: every page of the text is touched once.
  std::string out;
  // The slack covers the room the sink makes ahead of a string's last chunk.
  out.reserve(file_form_size(data) + 32 * 1024);
  write_to<true>(out, data);
  return out;
}

void append_compact(std::string& out, const Data& data) { write_to<false>(out, data); }
void append_compact(std::string& out, const Brief& brief) { write_to<false>(out, brief); }
void append_compact(std::string& out, const Session& session) { write_to<false>(out, session); }

std::string write_compact(const Data& data) {
  std::string out;
  append_compact(out, data);
  return out;
}
std::string write_compact(const Brief& brief) {
  std::string out;
  append_compact(out, brief);
  return out;
}
std::string write_compact(const Session& session) {
  std::string out;
  append_compact(out, session);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  StringSink sink(out);
  put_string(sink, text);
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

nlohmann::json to_value(const Answers& a) {
  return nlohmann::json{{"task", a.task},         {"frequency", a.frequency}, {"steps", a.steps},
                        {"exceptions", a.exceptions}, {"success", a.success},     {"approvals", a.approvals},
                        {"trigger", a.trigger},   {"effort", a.effort}};
}

nlohmann::json to_value(const Brief& b) {
  nlohmann::json v = nlohmann::json::object();
  v["schemaVersion"] = b.schema_version;
  v["id"] = b.id;
  v["title"] = b.title;
  v["createdAt"] = b.created_at;
  v["status"] = b.status;
  v["mode"] = b.mode;
  v["answers"] = to_value(b.answers);
  v["steps"] = strings_value(b.steps);
  v["openQuestions"] = strings_value(b.open_questions);
  nlohmann::json clarifications = nlohmann::json::object();
  for (const auto& [k, items] : b.clarifications) clarifications[k] = strings_value(items);
  v["clarifications"] = std::move(clarifications);
  if (b.category) v["category"] = *b.category;
  if (b.readiness) v["readiness"] = *b.readiness;
  return v;
}

nlohmann::json to_value(const Event& e) {
  nlohmann::json v = nlohmann::json::object();
  v["at"] = e.at;
  v["kind"] = e.kind;
  if (e.process) v["process"] = *e.process;
  if (e.title) v["title"] = *e.title;
  return v;
}

nlohmann::json to_value(const Session& s) {
  nlohmann::json v = nlohmann::json::object();
  v["id"] = s.id;
  v["brief"] = to_value(s.brief);
  v["startedAt"] = s.started_at;
  v["stoppedAt"] = s.stopped_at ? nlohmann::json(*s.stopped_at) : nlohmann::json(nullptr);
  v["status"] = s.status;
  v["allowedApps"] = strings_value(s.allowed_apps);
  v["captureTitles"] = s.capture_titles;
  nlohmann::json events = nlohmann::json::array();
  for (const auto& e : s.events) events.push_back(to_value(e));
  v["events"] = std::move(events);
  return v;
}

nlohmann::json to_value(const Data& d) {
  nlohmann::json briefs = nlohmann::json::array();
  for (const auto& b : d.briefs) briefs.push_back(to_value(b));
  nlohmann::json sessions = nlohmann::json::array();
  for (const auto& s : d.sessions) sessions.push_back(to_value(s));
  return nlohmann::json{{"briefs", std::move(briefs)}, {"sessions", std::move(sessions)}};
}

}  // namespace quellmar
