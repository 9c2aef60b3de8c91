// Runs the real shell with a probe page and a stand-in application, and judges
// what the page reports about the command channel, the window actions and the
// network from the inside. A loopback listener counts every connection that
// escapes the web view; there must be none.
//   shell_probe SCENARIO        (channel, resize, close, idle)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace quellmar {
extern const AssetTable PROBE_PAGE_FILES;
}

namespace {

using namespace quellmar;

struct Listener {
  int fd = -1;
  int port = 0;
  std::atomic<int> connections{0};

  bool open() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return false;
    }
    port = ntohs(address.sin_port);
    std::thread([this] {
      while (true) {
        int client = accept(fd, nullptr, nullptr);
        if (client < 0) {
          return;
        }
        connections.fetch_add(1);
        close(client);
      }
    }).detach();
    return true;
  }
};

struct Tally {
  int passed = 0;
  int failed = 0;
  bool done = false;
  bool close_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string scenario = argc > 1 ? argv[1] : "channel";
  Listener listener;
  if (!listener.open()) {
    std::fprintf(stderr, "shell_probe: cannot open the loopback listener\n");
    return 1;
  }
  Tally tally;
  std::vector<std::pair<std::string, std::string>> pieces;
  Shell shell;
  shell.set_command_handler([&](ShellCall& call) {
    const nlohmann::json& args = call.args;
    if (call.name == "probe_config") {
      call.reply(true, nlohmann::json{{"scenario", scenario}, {"port", listener.port}}.dump());
    } else if (call.name == "probe_report") {
      bool ok = args.value("ok", false);
      (ok ? tally.passed : tally.failed)++;
      std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", args.value("name", "?").c_str(),
                  args.value("detail", "").empty() ? "" : " : ", args.value("detail", "").c_str());
      std::fflush(stdout);
      call.reply(true, "null");
    } else if (call.name == "probe_measure") {
      std::printf("measure %s %.1f\n", args.value("name", "?").c_str(), args.value("value", 0.0));
      call.reply(true, "null");
    } else if (call.name == "probe_done") {
      tally.done = true;
      call.reply(true, "null");
      shell.request_exit(0);
    } else if (call.name == "probe_ready") {
      std::printf("READY\n");
      std::fflush(stdout);
      call.reply(true, "null");
    } else if (call.name == "echo") {
      call.reply(true, args.dump());
    } else if (call.name == "fail_with") {
      call.reply(false, args.value("value", nlohmann::json()).dump());
    } else if (call.name == "later") {
      int ms = args.value("ms", 10);
      std::thread([reply = std::move(call.reply), ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        reply(true, "\"later\"");
      }).detach();
    } else if (call.name == "twice") {
      call.reply(true, "\"first\"");
      call.reply(true, "\"second\"");
    } else if (call.name == "dropped") {
      ShellReply dropped = std::move(call.reply);  // goes out of scope unanswered
    } else if (call.name == "pieces_set") {
      // [[key, json text], ...]: what "pieces" answers from now on
      pieces.clear();
      for (const auto& item : args.value("items", nlohmann::json::array())) {
        pieces.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
      }
      call.reply(true, "null");
    } else if (call.name == "pieces") {
      // {"list":[the pieces],"count":N}, in pieces for a channel that carries them
      std::vector<ComposedJson> items;
      for (const auto& [key, json] : pieces) {
        items.push_back(ComposedJson::piece(key, std::make_shared<const std::string>(json)));
      }
      std::vector<ComposedJson::Field> fields;
      fields.push_back({"list", ComposedJson::array(std::move(items))});
      fields.push_back({"count", ComposedJson::value(std::to_string(pieces.size()))});
      ComposedJson value = ComposedJson::object(std::move(fields));
      if (call.reply_pieces) {
        call.reply_pieces(std::move(value));
      } else {
        call.reply(true, value.text());
      }
    } else if (call.name == "big") {
      std::string text(args.value("bytes", std::size_t{0}), 'x');
      call.reply(true, nlohmann::json(text).dump());
    } else {
      return false;
    }
    return true;
  });
  shell.set_window_event_handler([&](std::string_view, WindowEvent event) {
    if (event == WindowEvent::close_requested) {
      tally.close_seen = true;
      std::printf("close requested\n");
    }
  });

  ShellSettings settings;
  settings.page_files = PROBE_PAGE_FILES;
  settings.profile_folder = std::filesystem::temp_directory_path() / ("quellmar-probe-" + std::to_string(getpid()));
  if (auto built = shell.build(settings); !built) {
    std::fprintf(stderr, "shell_probe: %s\n", built.error().c_str());
    return 1;
  }
  // Only a hung run ends here: on a busy machine a scenario driven from outside (the
  // window frame's drags) may take minutes, and its test's own time-out comes later still.
  std::thread([&shell] {
    std::this_thread::sleep_for(std::chrono::seconds(240));
    std::fprintf(stderr, "shell_probe: the page did not finish in time\n");
    shell.request_exit(3);
  }).detach();
  auto code = shell.run([&](Shell&) { std::printf("exit event\n"); });
  std::error_code ignored;
  std::filesystem::remove_all(settings.profile_folder, ignored);
  if (!code) {
    std::fprintf(stderr, "shell_probe: %s\n", code.error().text.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int escaped = listener.connections.load();
  if (escaped != 0) {
    std::printf("FAIL the page reached the loopback listener %d times\n", escaped);
    tally.failed++;
  }
  bool finished = scenario == "close" || scenario == "idle" ? tally.close_seen : tally.done;
  if (!finished) {
    std::printf("FAIL the scenario %s did not finish\n", scenario.c_str());
    tally.failed++;
  }
  std::printf("shell_probe %s: %d passed, %d failed\n", scenario.c_str(), tally.passed, tally.failed);
  return tally.failed == 0 && *code == 0 ? 0 : 1;
}
