// quellmar-headless: the real application state, observation thread and command
// dispatcher without a window, driven by one JSON object per line on standard input.
// Built with the tests, never installed.
//
//   quellmar-headless --root DIR [--sampler fixed|x11|none] [--qa] [--ollama-url http://127.0.0.1:PORT]
//   in:  {"id": ANY, "cmd": NAME, "args": {...}}
//   out: {"id": ANY, "ok": true, "value": V} or {"id": ANY, "ok": false, "error": E}


#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/json_string.h"
#include "core/path_text.h"
#include "core/workspace.h"
#include "main/ai_seam.h"
#include "main/app_control.h"
#include "main/app_setup.h"
#include "main/app_state.h"
#include "main/check_mode.h"
#include "main/dispatch.h"
#include "main/headless_main.h"

namespace quellmar {
namespace {

struct Options {
  std::string root;
  std::string sampler = "x11";
  bool qa = false;
  // Tests reach their fake Ollama on a port of their own, never the one a real server may hold.
  std::string ollama_url{ai::OLLAMA_BASE_URL};
};

// Only a loopback address, so the local interview stays on this computer in tests too.
bool is_loopback_ollama_url(std::string_view url) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!url.starts_with(prefix)) return false;
  const std::string_view digits = url.substr(prefix.size());
  unsigned port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return error == std::errc() && end == digits.data() + digits.size() && digits.front() != '0' && port <= 65535;
}

std::optional<Options> parse_options(std::span<const std::string> args) {
  Options options;
  bool have_root = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--root" && i + 1 < args.size()) {
      options.root = args[++i];
      have_root = true;
    } else if (arg == "--sampler" && i + 1 < args.size()) {
      options.sampler = args[++i];
      if (options.sampler != "fixed" && options.sampler != "x11" && options.sampler != "none") {
        return std::nullopt;
      }
    } else if (arg == "--qa") {
      options.qa = true;
    } else if (arg == "--ollama-url" && i + 1 < args.size() && is_loopback_ollama_url(args[i + 1])) {
      options.ollama_url = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!have_root) {
    return std::nullopt;
  }
  return options;
}

SampleSource make_sampler(const std::string& name) {
  if (name == "fixed") {
    return fixed_sample_source();
  }
  if (name == "none") {
    return empty_sample_source();
  }
  return system_sample_source();
}

// Writes reply lines as they arrive, from any thread, and knows how many calls are
// still waiting for theirs.
class Driver final : public AppControl {
 public:
  void request_exit(int code) override {
    std::scoped_lock lock(mutex_);
    if (!exit_code_) {
      exit_code_ = code;
    }
    changed_.notify_all();
  }

  bool hide_window(std::string_view) override { return true; }  // there is no window

  ReplyFn reply_for(nlohmann::json id) {
    {
      std::scoped_lock lock(mutex_);
      ++pending_;
    }
    return [this, id = std::move(id)](bool ok, std::string json_text) {
      std::string line = "{\"id\":" + id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                         (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + json_text + "}\n";
      std::scoped_lock lock(mutex_);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      --pending_;
      changed_.notify_all();
    };
  }

  std::optional<int> exit_requested() {
    std::scoped_lock lock(mutex_);
    return exit_code_;
  }

  // End of input: every pending reply first, unless an exit comes sooner.
  int wait_for_end() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0 || exit_code_; });
    return exit_code_.value_or(0);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long pending_ = 0;
  std::optional<int> exit_code_;
};

void handle_line(AppState& app, ai::AiState& ai, Driver& driver, std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
    return;
  }
  // The generic values below copy and print by recursion, so a line nested deeper than any command
  // needs is refused as a whole; the parse itself keeps no deep value.
  bool too_deep = false;
  const auto watch_depth = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth >= MAX_JSON_DEPTH) too_deep = true;
    return !too_deep;
  };
  nlohmann::json request = nlohmann::json::parse(line, watch_depth, false);
  if (too_deep) request = nlohmann::json();
  nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json();
  ReplyFn reply = driver.reply_for(id);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply(false, json_string("Each line must be a JSON object with a string member cmd."));
    return;
  }
  CommandCall call{request["cmd"].get<std::string>(),
                   request.contains("args") ? request["args"] : nlohmann::json::object(), std::move(reply)};
  if (!dispatch_invoke(app, ai, call)) {
    call.reply(false, not_found_reply(call.name));
  }
}

// Standard input, read line by line on a thread of its own, so that the command loop can notice an
// exit request while no input comes (the same on every system, where polling a pipe is not).
class InputLines {
 public:
  enum class Next { line, waiting, end };

  static std::shared_ptr<InputLines> start() {
    auto input = std::make_shared<InputLines>();
    std::thread([input] {
      std::string line;
      while (std::getline(std::cin, line)) {  // a last line without its line feed comes too
        std::scoped_lock lock(input->mutex_);
        input->lines_.push_back(std::move(line));
        input->changed_.notify_all();
      }
      std::scoped_lock lock(input->mutex_);
      input->ended_ = true;
      input->changed_.notify_all();
    }).detach();  // may stay blocked in the read when the program ends
    return input;
  }

  // Waits at most `wait` for the next line.
  Next next(std::string& line, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !lines_.empty() || ended_; });
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      return Next::line;
    }
    return ended_ ? Next::end : Next::waiting;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

// Reads standard input until its end or an exit request; commands run here, one at a
// time, as the shell's main thread runs them.
void read_commands(AppState& app, ai::AiState& ai, Driver& driver) {
  const auto input = InputLines::start();
  std::string line;
  for (;;) {
    if (driver.exit_requested()) {
      return;
    }
    switch (input->next(line, std::chrono::milliseconds(100))) {
      case InputLines::Next::line:
        handle_line(app, ai, driver, line);
        break;
      case InputLines::Next::waiting:
        break;
      case InputLines::Next::end:
        return;
    }
  }
}

}  // namespace

int headless_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) {
    std::cerr << "usage: quellmar-headless --root DIR [--sampler fixed|x11|none] [--qa] "
                 "[--ollama-url http://127.0.0.1:PORT]\n";
    return 64;
  }
  auto loaded = load_workspace(path_from_text(options->root));
  if (!loaded) {
    std::cerr << loaded.error() << '\n';
    return 2;
  }
  auto app = std::make_shared<AppState>(std::move(*loaded), options->qa);
  auto ai = std::make_shared<ai::AiState>(ai::AiSettings{.ollama_base_url = options->ollama_url});
  auto driver = std::make_shared<Driver>();
  if (auto ready = setup_app(app, driver, options->qa, make_sampler(options->sampler)); !ready) {
    std::cerr << ready.error() << '\n';
    return 1;
  }
  read_commands(*app, *ai, *driver);
  const int code = driver->wait_for_end();
  // The final exit event, on the thread that ran the commands.
  write_qa_result(*app);
  std::fflush(stdout);
  // The observation and timer threads are detached and never joined: end here.
  std::_Exit(code);
}

}  // namespace quellmar
