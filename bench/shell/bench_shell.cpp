// Start-up of the program to the page's first snapshot call, against a minimal
// WebKitGTK window that loads a static page from a URI scheme, measured in the
// same run; and the resident memory of the idle program (its own process and the
// web engine's) with an empty workspace and with an 18,000,000-byte one.
// Needs a display; without one it runs itself on a private virtual display.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json_writer.h"
#include "core/workspace.h"

namespace fs = std::filesystem;

namespace {

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  long long started = 0;
};

Child launch(const std::string& program, const fs::path& local_app_data) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  Child child;
  child.started = now_ns();
  child.pid = fork();
  if (child.pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(pipe_fds[0]);
    setenv("LOCALAPPDATA", local_app_data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", local_app_data.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// The READY time stamp, or nothing after `seconds`.
std::optional<long long> wait_ready(const Child& child, int seconds) {
  std::string buffer;
  long long deadline = now_ns() + seconds * 1000000000LL;
  fcntl(child.out, F_SETFL, O_NONBLOCK);
  while (now_ns() < deadline) {
    char chunk[256];
    ssize_t got = read(child.out, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      if (auto at = buffer.find("READY "); at != std::string::npos && buffer.find('\n', at) != std::string::npos) {
        return std::stoll(buffer.substr(at + 6));
      }
    } else if (got == 0) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return std::nullopt;
}

void stop(Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.out);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the engine's helpers go too
}

// Resident kilobytes of the process and every descendant (the web and network processes).
long resident_kb(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close_paren = line.rfind(')');
      if (close_paren == std::string::npos) continue;
      std::istringstream rest(line.substr(close_paren + 2));
      char state;
      pid_t parent;
      rest >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) total += std::stol(line.substr(6));
    }
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Stopped sessions of 10,000 focus events each, up to just under the soft limit.
void write_big_workspace(const fs::path& root) {
  using namespace quellmar;
  Workspace workspace{root, {}};
  Brief brief;
  brief.schema_version = 1;
  brief.id = "weekly-report";
  brief.title = "Weekly report";
  brief.created_at = "2026-10-04T12:00:00Z";
  brief.status = "draft";
  brief.mode = "adaptive-guide";
  brief.answers.task = "Combine the reports.";
  brief.steps = {"Open the reports", "Add the totals", "Send the summary"};
  workspace.data.briefs.push_back(brief);
  Session session;
  session.brief = brief;
  session.started_at = "2026-10-04T12:00:00.123456700+00:00";
  session.stopped_at = session.started_at;
  session.status = "stopped";
  session.allowed_apps = {"excel.exe", "outlook.exe"};
  session.capture_titles = true;
  for (int e = 0; e < 10'000; ++e) {
    session.events.push_back(Event{session.started_at, "focus", "excel.exe", "Totals " + std::to_string(e)});
  }
  constexpr std::size_t TARGET = 18'000'000;
  for (int s = 0; s < 100; ++s) {
    session.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + s);
    workspace.data.sessions.push_back(session);
    if (file_form_size(workspace.data) > TARGET) {
      auto& last = workspace.data.sessions.back().events;
      while (!last.empty() && file_form_size(workspace.data) > TARGET) last.resize(last.size() - 50);
      break;
    }
  }
  fs::create_directories(root);
  if (auto saved = save_workspace(workspace); !saved) {
    std::fprintf(stderr, "bench_shell: %s\n", saved.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && argc < 2) {
    std::string support = QUELLMAR_SOURCE_DIR "/tests/support/";
    execl((support + "with-xvfb").c_str(), "with-xvfb", "--", (support + "gui-env").c_str(), argv[0], "--on-display",
          static_cast<char*>(nullptr));
    std::perror("bench_shell: with-xvfb");
    return 1;
  }
  std::string here = fs::path(argv[0]).parent_path();
  std::string subject = here + "/quellmar-bench-startup";
  std::string minimal = here + "/bench-minimal-webview";
  fs::path scratch = fs::temp_directory_path() / ("quellmar-bench-shell-" + std::to_string(getpid()));

  constexpr int RUNS = 7;
  std::vector<double> program_ms;
  std::vector<double> minimal_ms;
  for (int run = 0; run < RUNS + 1; ++run) {  // the first pair warms the caches and is not counted
    for (int which = 0; which < 2; ++which) {
      fs::path data = scratch / ("run-" + std::to_string(run) + "-" + std::to_string(which));
      fs::create_directories(data);
      Child child = launch(which == 0 ? subject : minimal, data);
      auto ready = wait_ready(child, 30);
      stop(child);
      if (!ready) {
        std::fprintf(stderr, "bench_shell: %s never got ready\n", which == 0 ? "the program" : "the minimal window");
        return 1;
      }
      if (run > 0) (which == 0 ? program_ms : minimal_ms).push_back((*ready - child.started) / 1e6);
    }
  }
  double program = median(program_ms);
  double reference = median(minimal_ms);
  std::printf("startup_to_first_snapshot_ms %.1f (median of %d)\n", program, RUNS);
  std::printf("minimal_webview_first_message_ms %.1f (median of %d)\n", reference, RUNS);
  std::printf("ratio startup_vs_minimal_webview %.2f\n", program / reference);

  for (int big = 0; big < 2; ++big) {
    fs::path data = scratch / (big ? "big" : "empty");
    if (big) write_big_workspace(data / "Quellmar" / "workspace");
    fs::create_directories(data);
    Child child = launch(subject, data);
    if (!wait_ready(child, 30)) {
      std::fprintf(stderr, "bench_shell: the program never got ready\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));  // idle: the page polls once a second
    long kb = resident_kb(child.pid);
    long own = 0;
    {
      std::ifstream status("/proc/" + std::to_string(child.pid) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) own = std::stol(line.substr(6));
      }
    }
    stop(child);
    std::uintmax_t bytes = big ? fs::file_size(data / "Quellmar" / "workspace" / "workspace.json") : 0;
    std::printf("idle_resident_mb %s %.1f (program %.1f, with the web engine's processes %.1f; workspace %ju bytes)\n",
                big ? "big_workspace" : "empty_workspace", kb / 1024.0, own / 1024.0, kb / 1024.0, bytes);
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
