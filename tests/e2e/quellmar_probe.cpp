// The real program (start-up, state, commands, setup and close handlers, shell)
// with the probe page in place of the web interface. The page reports what it
// finds; "probe_ready" prints READY so a test can act on the running window.
//   quellmar-probe SCENARIO        (commands, observe, observe-close)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/startup.h"

namespace quellmar {
extern const AssetTable PROBE_PAGE_FILES;
}

int main(int argc, char** argv) {
  using namespace quellmar;
  std::string scenario = argc > 1 ? argv[1] : "commands";
  int failed = 0;
  int passed = 0;
  StartupOptions options;
  options.page_files = PROBE_PAGE_FILES;
  options.extra_commands = [&](ShellCall& call) {
    if (call.name == "probe_config") {
      call.reply(true, nlohmann::json{{"scenario", scenario}, {"port", 9}}.dump());
    } else if (call.name == "probe_report") {
      bool ok = call.args.value("ok", false);
      (ok ? passed : failed)++;
      std::printf("%s %s : %s\n", ok ? "PASS" : "FAIL", call.args.value("name", "?").c_str(),
                  call.args.value("detail", "").c_str());
      call.reply(true, "null");
    } else if (call.name == "probe_ready") {
      std::printf("READY\n");
      call.reply(true, "null");
    } else if (call.name == "probe_done") {
      std::printf("DONE\n");
      call.reply(true, "null");
    } else {
      return false;
    }
    std::fflush(stdout);
    return true;
  };
  int code = app_main(argc, argv, options);
  std::printf("quellmar-probe %s: %d passed, %d failed, exit %d\n", scenario.c_str(), passed, failed, code);
  std::fflush(nullptr);
  std::_Exit(failed == 0 ? code : 1);
}
