#include "main/startup.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "core/uuid.h"
#include "core/workspace.h"
#include "main/ai_seam.h"
#include "main/app_control.h"
#include "main/app_setup.h"
#include "main/app_state.h"
#include "main/check_mode.h"
#include "main/data_folders.h"
#include "main/dispatch.h"
#include "main/sample_source.h"
#include "main/startup_text.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "shell/icons.h"

namespace quellmar {

namespace {

// The application's view of the shell. Threads that outlive the run (the exit
// timer) may still hold it; once the run is over their requests go nowhere.
class ShellControl final : public AppControl {
 public:
  explicit ShellControl(Shell& shell) : shell_(&shell) {}

  void request_exit(int code) override {
    std::scoped_lock lock(mutex_);
    if (shell_ != nullptr) {
      shell_->request_exit(code);
    }
  }

  bool hide_window(std::string_view label) override {
    std::scoped_lock lock(mutex_);
    return shell_ == nullptr || shell_->hide_window(label);
  }

  void detach() {
    std::scoped_lock lock(mutex_);
    shell_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Shell* shell_;
};

// Check runs are watched by a harness, never by a person: they report on standard
// error rather than wait for a click on a message box.
void report(bool qa_mode, const std::string& text) {
  if (qa_mode) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    show_message(text);
  }
}

std::string start_failure(std::string_view cause) {
  std::string text(START_FAILED);
  if (!cause.empty()) {
    text += ": ";
    text += cause;
  }
  return text;
}

// The web view went away under the running window: the close request has stopped what was
// running, and the user is told to start again.
std::string window_lost(std::string_view cause) {
  std::string text = "Quellmar had to close: ";
  text += cause;
  text += "\n\nAny observation that was running has been stopped. Start Quellmar again to go on.";
  return text;
}

}  // namespace

bool is_qa_smoke_arg(std::string_view arg) { return arg == QA_SMOKE_SWITCH; }

int app_main(int argc, char** argv, const StartupOptions& options) {
  bool qa_mode = false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && is_qa_smoke_arg(argv[i])) {
      qa_mode = true;
    }
  }

  // Held until this function returns; check runs take none, so they can run beside
  // a normal instance and beside each other.
  InstanceLock lock;
  if (!qa_mode) {
    auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
    if (!attempt) {
      show_message(attempt.error() + "\n" + std::string(NOT_STARTED));
      return 0;
    }
    if (std::holds_alternative<LockHeldElsewhere>(*attempt)) {
      show_message(ALREADY_OPEN);
      return 0;
    }
    lock = std::get<InstanceLock>(std::move(*attempt));
  }

  std::filesystem::path root;
  std::filesystem::path profile;
  if (qa_mode) {
    auto temp = temp_folder();
    if (!temp) {
      report(qa_mode, start_failure(temp.error()));
      return 0;
    }
    root = *temp / ("quellmar-qa-" + new_uuid_v4());
    profile = root / "webview";
  } else {
    auto folders = normal_data_folders();
    if (!folders) {
      report(qa_mode, folders.error());
      return 0;
    }
    root = std::move(folders->workspace);
    profile = std::move(folders->web_view);
  }

  auto loaded = load_workspace(root);
  if (!loaded) {
    report(qa_mode, workspace_failure_message(loaded.error(), root));
    return 0;
  }

  auto app = std::make_shared<AppState>(std::move(*loaded), qa_mode);
  auto ai = std::make_shared<ai::AiState>(options.ai_settings);
  Shell shell;
  auto control = std::make_shared<ShellControl>(shell);

  shell.manage(*app, "quellmar::AppState");
  shell.manage(*ai, "quellmar::ai::AiState");
  shell.set_command_handler([&shell, extra = options.extra_commands](ShellCall& call) {
    if (extra && extra(call)) {
      return true;
    }
    CommandCall command{std::move(call.name), std::move(call.args), std::move(call.reply),
                        std::move(call.reply_pieces)};
    bool handled = dispatch_invoke(shell.state<AppState>(), shell.state<ai::AiState>(), command);
    // Not handled: the call is untouched, and the shell rejects it by name.
    call.name = std::move(command.name);
    call.args = std::move(command.args);
    call.reply = std::move(command.reply);
    call.reply_pieces = std::move(command.reply_pieces);
    return handled;
  });
  if (options.state_ready) {
    options.state_ready(*app);
  }
  SampleSource sampler = qa_mode                ? fixed_sample_source()
                         : options.sample_source ? options.sample_source
                                                 : system_sample_source();
  shell.set_setup_step([app, control, qa_mode, sampler = std::move(sampler)](Shell&) {
    return setup_app(app, control, qa_mode, sampler);
  });
  shell.set_window_event_handler([&shell](std::string_view, WindowEvent event) {
    if (event == WindowEvent::close_requested) {
      on_close_requested(shell.state<AppState>(), shell.state<ai::AiState>());
    }
  });

  ShellSettings settings;
  settings.page_files = options.page_files;
  settings.icons = ICON_FILES;
  settings.profile_folder = profile;
  if (auto built = shell.build(std::move(settings)); !built) {
    control->detach();
    report(qa_mode, start_failure(built.error()));
    return 0;
  }
  auto ran = shell.run([](Shell& done) { write_qa_result(done.state<AppState>()); });
  control->detach();
  if (!ran) {
    const RunFailure& failure = ran.error();
    report(qa_mode, failure.kind == RunFailureKind::window_lost ? window_lost(failure.text)
                                                                : start_failure(failure.text));
    return 0;
  }
  return *ran;
}

}  // namespace quellmar
