// The desktop shell: one frameless window with a web view that shows the embedded
// page from our own origin and carries the page's calls to the application.
// No toolkit type appears here: the checks both backends share live in shell_front.h, and
// each backend in a folder of its own (gtk/: GTK and WebKitGTK, win32/: Win32 and WebView2).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/composed_json.h"
#include "shell/assets.h"

namespace quellmar {

class ShellFront;

struct WindowSettings {
  std::string label = "main";
  std::string title = "Quellmar · Desktop preview";
  int width = 1180;
  int height = 820;
  int min_width = 820;
  int min_height = 620;
  std::uint32_t background_rgb = 0x0d0e12;  // opaque, shown before the page paints
  std::string page = "index.html";
};

struct ShellSettings {
  std::string application_id = "app.quellmar.desktop";
  WindowSettings window;
  AssetTable page_files;
  // The web view's own data (local storage, caches); created when missing.
  std::filesystem::path profile_folder;
  // Optional images for the window icon (PNG files in a table); may be empty.
  AssetTable icons;
};

// Answers one call exactly once, from any thread: ok=true resolves the page's
// promise with the JSON value `json_text`, ok=false rejects it with it.
using ShellReply = std::function<void(bool ok, std::string json_text)>;
// Resolves the page's promise with a value in pieces, in place of `reply`. Only for a
// value that may be asked for again: the page's bridge asks anew when it cannot
// rebuild the value from the pieces it holds.
using ShellPiecesReply = std::function<void(ComposedJson value)>;

struct ShellCall {
  std::string name;
  nlohmann::json args;  // always an object
  ShellReply reply;
  ShellPiecesReply reply_pieces = {};  // set by a channel that carries pieces
};

enum class WindowEvent { close_requested, resized, moved, focus_changed, destroyed };

// Why a run ended without an exit code.
enum class RunFailureKind {
  // Before the page ran: the setup step failed, or the web view could not show the page.
  not_started,
  // The web view went away under the running page; the close request has run, as on a close.
  window_lost,
};

struct RunFailure {
  RunFailureKind kind = RunFailureKind::not_started;
  std::string text;
};

class Shell {
 public:
  // Takes the call over (moving `reply` out) and returns true, or leaves it and
  // returns false; the shell then rejects it with "Command NAME not found".
  using CommandHandler = std::function<bool(ShellCall& call)>;
  // Runs once on the main thread when the loop is ready and the window exists. A
  // failure ends the run before the loop starts.
  using SetupStep = std::function<std::expected<void, std::string>(Shell& shell)>;
  // Sees every window event; a close request goes on to close the window afterwards.
  using WindowEventHandler = std::function<void(std::string_view label, WindowEvent event)>;
  // Runs once on the main thread after the event loop has ended: the final exit event.
  using ExitHandler = std::function<void(Shell& shell)>;

  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The state registry: one record of each kind, looked up by kind. The records
  // must outlive the shell.
  template <class T>
  void manage(T& state, std::string_view type_name) {
    states_[std::type_index(typeid(T))] = Managed{&state, std::string(type_name)};
  }
  template <class T>
  [[nodiscard]] T& state() const {
    return *static_cast<T*>(find_state(std::type_index(typeid(T))));
  }

  void set_command_handler(CommandHandler handler);
  void set_setup_step(SetupStep step);
  void set_window_event_handler(WindowEventHandler handler);

  // Opens the display and creates the window with its web view, which starts to
  // load the page. On failure nothing is shown; the error says why.
  [[nodiscard]] std::expected<void, std::string> build(ShellSettings settings);

  // Runs the event loop until the last window has closed or request_exit is
  // called; then the exit handler runs. Returns the exit code, or the failure
  // that ended the run: the setup step's (the exit handler does not run then) or
  // the web view's.
  [[nodiscard]] std::expected<int, RunFailure> run(ExitHandler on_exit);

  // Safe from any thread.
  void request_exit(int code);
  // Main thread. False only when the window exists and could not be hidden.
  bool hide_window(std::string_view label);

  // The backend of this build, behind the front that both share.
  struct Impl;

 private:
  struct Managed {
    void* state;
    std::string type_name;
  };
  [[nodiscard]] void* find_state(std::type_index kind) const;

  std::unordered_map<std::type_index, Managed> states_;
  std::unique_ptr<ShellFront> front_;
};

// The content security policy header value for our page, given the base64 SHA-256
// of the one script the shell injects. `own_origin` is how connect-src names the
// page's own origin: 'self' also admits ws: and wss: to the host of an https page,
// which a web view that serves https names in full to keep out.
[[nodiscard]] std::string content_security_policy(std::string_view bridge_script_hash,
                                                  std::string_view own_origin = "'self'");

// The text of the injected bridge script.
[[nodiscard]] std::string_view bridge_script();

}  // namespace quellmar
