// A child process saves a changing workspace in a loop and is killed with SIGKILL at
// random moments; after every kill workspace.json must read back as one of the saved
// states: the last one the child reported, or the one it was saving. Each kill comes only
// after the child has reported a save of its own, so however slow the machine, every round
// kills a child in the middle of its saves.
#include <csignal>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/workspace.h"
#include "fixtures.h"

namespace quellmar {
namespace {

// State number k: its size changes from step to step, so a kill can land in any part
// of a write.
Data state(int k) {
  Brief b = testing::valid_brief("brief-" + std::to_string(k));
  b.title = "state " + std::to_string(k);
  b.answers.task = std::string(static_cast<std::size_t>(1000 + (k * 7919) % 400'000), static_cast<char>('a' + k % 26));
  Session s = testing::stopped_session("session-" + std::to_string(k), b);
  for (int e = 0; e < k % 300; ++e) s.events.push_back(Event{"t", "focus", "excel.exe", "Caf\u00e9 " + std::to_string(e)});
  return Data{{b}, {s}};
}

int state_number(const Data& data) {
  if (data.briefs.empty()) return -1;
  return std::stoi(data.briefs[0].title.substr(6));
}

// Saves states first, first + 1, ... and writes each number to `report` once it is saved.
[[noreturn]] void child(const std::filesystem::path& root, int first, int report) {
  for (int k = first;; ++k) {
    Workspace w{root, state(k)};
    if (!save_workspace(w)) _exit(3);
    if (write(report, &k, sizeof k) != sizeof k) _exit(4);
  }
}

TEST(CrashSafety, WorkspaceFileSurvivesSigkillDuringSaves) {
  testing::TempDir dir;
  const std::filesystem::path root = dir.path();
  ASSERT_TRUE(save_workspace(Workspace{root, state(0)}));
  int last_saved = 0;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 40'000);
  const int kills = 60;
  int landed_mid_save = 0;
  for (int round = 0; round < kills; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      child(root, last_saved + 1, fds[1]);
    }
    close(fds[1]);
    int reported = last_saved;
    const bool saved_once = read(fds[0], &reported, sizeof reported) == sizeof reported;
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(saved_once) << "round " << round << ": the child ended before its first save with " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << status;
    for (int k; read(fds[0], &k, sizeof k) == sizeof k;) reported = k;
    close(fds[0]);

    // A pending file the kill left behind must not matter to the load.
    auto loaded = load_workspace(root);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    const Data* data = &loaded->data;
    const int found = state_number(*data);
    // Either the last reported state or the next, whose save had already replaced the
    // file when the kill came before the report.
    ASSERT_TRUE(found == reported || found == reported + 1) << "round " << round << ": found " << found
                                                            << ", last reported " << reported;
    ASSERT_EQ(*data, state(found));
    if (found != reported) ++landed_mid_save;
    last_saved = found;
  }
  RecordProperty("kills_after_replace_before_report", landed_mid_save);
}

}  // namespace
}  // namespace quellmar
