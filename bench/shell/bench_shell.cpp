// Start-up of the program to the page's first snapshot call, against a minimal
// WebKitGTK window that loads a static page from a URI scheme, measured in the
// same run; and what the open program costs while nothing happens, with an empty
// workspace and with an 18,000,000-byte one: the processor time of the program and
// its web engine's processes per second of wall time, idle on the workflows view and
// while a session whose timeline overflows the window records one focus change every
// 5 s, and their resident memory. The web view draws without compositing, as in the
// tests; once more, observing with the big workspace, with compositing as it ships.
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
  std::string buffer;
};

enum class Compositing { off_as_in_tests, as_shipped };

Child launch(const std::string& program, const fs::path& local_app_data, bool observe = false,
             Compositing compositing = Compositing::off_as_in_tests) {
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
    if (observe) setenv("QUELLMAR_BENCH_OBSERVE", "1", 1);
    if (compositing == Compositing::as_shipped) unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// The time stamp of the line "<what> <ns>", or nothing after `seconds`. Reads on from
// where the last call stopped.
std::optional<long long> wait_for(Child& child, const std::string& what, int seconds) {
  long long deadline = now_ns() + seconds * 1000000000LL;
  fcntl(child.out, F_SETFL, O_NONBLOCK);
  const std::string mark = what + " ";
  while (now_ns() < deadline) {
    if (auto at = child.buffer.find(mark); at != std::string::npos) {
      if (auto end = child.buffer.find('\n', at); end != std::string::npos) {
        long long stamp = std::stoll(child.buffer.substr(at + mark.size()));
        child.buffer.erase(0, end + 1);
        return stamp;
      }
    }
    char chunk[256];
    ssize_t got = read(child.out, chunk, sizeof chunk);
    if (got > 0) {
      child.buffer.append(chunk, static_cast<std::size_t>(got));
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

// The process and every descendant (the web and network processes).
std::vector<pid_t> process_tree(pid_t root) {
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
  return tree;
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// User and system processor time of the process, in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(line.substr(close_paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

long long tree_cpu_ticks(const std::vector<pid_t>& tree) {
  long long total = 0;
  for (pid_t pid : tree) total += cpu_ticks(pid);
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 50 briefs and stopped sessions of 10,000 focus events each, up to 17.5 MB.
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
  for (int b = 0; b < 50; ++b) {
    Brief listed = brief;
    listed.id = "weekly-report-" + std::to_string(b);
    listed.title = "Weekly report " + std::to_string(b);
    workspace.data.briefs.push_back(listed);
  }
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
  // As a workspace that has grown for months: 17.5 MB, with room for one more session.
  constexpr std::size_t TARGET = 17'500'000;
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
      auto ready = wait_for(child, "READY", 30);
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

  // The cost of the open program while nothing happens: after the page has drawn the
  // workspace, processor seconds per second over MEASURE_SECONDS, of the program and
  // every process it started.
  constexpr int WARM_UP_SECONDS = 10;
  constexpr int SETTLE_SECONDS = 2;
  constexpr int SETTLE_LIMIT_SECONDS = 90;
  constexpr double SETTLED_CORES = 0.05;
  constexpr int MEASURE_SECONDS = 20;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  struct Scenario {
    bool observe, big;
    Compositing compositing;
    double cores = 0;
  };
  Scenario scenarios[] = {
      {false, false, Compositing::off_as_in_tests},
      {false, true, Compositing::off_as_in_tests},
      {true, false, Compositing::off_as_in_tests},
      {true, true, Compositing::off_as_in_tests},
      {true, true, Compositing::as_shipped},
  };
  for (Scenario& run : scenarios) {
    const char* workspace_name = run.big ? "big_workspace" : "empty_workspace";
    const char* scenario = run.observe ? "observing" : "idle";
    const char* suffix = run.compositing == Compositing::as_shipped ? "_compositing" : "";
    fs::path data = scratch / (std::string(scenario) + "-" + workspace_name + suffix);
    if (run.big) write_big_workspace(data / "Quellmar" / "workspace");
    fs::create_directories(data);
    Child child = launch(subject, data, run.observe, run.compositing);
    if (!wait_for(child, "DRAWN", 120)) {
      std::fprintf(stderr, "bench_shell: the page never drew its workspace (%s, %s%s)\n", scenario, workspace_name,
                   suffix);
      return 1;
    }
    // The first answer of a large workspace takes the page a while to take in: for a few
    // seconds after it is drawn both processes keep working, and the web engine collects
    // its garbage a few seconds later still, after a pause that looks like rest. So give
    // it WARM_UP_SECONDS, then start counting once two seconds in a row go by with the
    // processes at rest. Between two focus changes an observing window rests too.
    std::this_thread::sleep_for(std::chrono::seconds(WARM_UP_SECONDS));
    std::vector<pid_t> tree = process_tree(child.pid);
    int settled_after = WARM_UP_SECONDS;
    for (int quiet = 0; quiet < SETTLE_SECONDS && settled_after < SETTLE_LIMIT_SECONDS; ++settled_after) {
      const long long before = tree_cpu_ticks(tree);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      tree = process_tree(child.pid);
      quiet = tree_cpu_ticks(tree) - before < ticks_per_second * SETTLED_CORES ? quiet + 1 : 0;
    }
    const long long ticks_before = tree_cpu_ticks(tree);
    const long long own_before = cpu_ticks(child.pid);
    const long long wall_before = now_ns();
    std::this_thread::sleep_for(std::chrono::seconds(MEASURE_SECONDS));
    const long long ticks = tree_cpu_ticks(tree) - ticks_before;
    const long long own_ticks = cpu_ticks(child.pid) - own_before;
    const double wall = (now_ns() - wall_before) / 1e9;
    const auto to_cores = [&](long long counted) {
      return static_cast<double>(counted) / static_cast<double>(ticks_per_second) / wall;
    };
    run.cores = to_cores(ticks);
    long own = resident_kb(child.pid);
    long all = 0;
    for (pid_t pid : tree) all += resident_kb(pid);
    stop(child);
    std::uintmax_t bytes = run.big ? fs::file_size(data / "Quellmar" / "workspace" / "workspace.json") : 0;
    std::printf(
        "%s_cpu_cores %s%s %.4f (program %.4f, web engine's processes %.4f; %zu processes, %.1f s, "
        "at rest after %d s)\n",
        scenario, workspace_name, suffix, run.cores, to_cores(own_ticks), to_cores(ticks - own_ticks), tree.size(),
        wall, settled_after);
    std::printf("%s_resident_mb %s%s %.1f (program %.1f, web engine's processes %.1f; workspace %ju bytes)\n",
                scenario, workspace_name, suffix, all / 1024.0, own / 1024.0, (all - own) / 1024.0, bytes);
  }
  const double idle_empty = scenarios[0].cores, idle_big = scenarios[1].cores;
  const double observing_empty = scenarios[2].cores, observing_big = scenarios[3].cores;
  std::printf("ratio idle_cpu_18mb_vs_empty %.2f\n", idle_big / idle_empty);
  std::printf("ratio observing_cpu_18mb_vs_empty %.2f\n", observing_big / observing_empty);
  std::printf("ratio observing_vs_idle_cpu_empty %.2f\n", observing_empty / idle_empty);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
