// A small program on the real shell for the desktop scripts and the benchmark:
// the three windows, the tray, single-instance forwarding. It reports on stdout:
//   tray-ready <milliseconds since the process started>
//   second-instance <{"argv": [...], "cwd": "..."}>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "shell/gtk_shell.h"
#include "tray/tray.h"

namespace {

// Milliseconds since this process was started, from the kernel's record.
long long uptime_of_process_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22; ++i) rest >> field;  // field 22 is the start time
  long long start_ticks = 0;
  rest >> start_ticks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  long long now_ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
  return now_ms - start_ticks * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavik;
  shell::GtkShell app;
  app.set_command_handler([](const shell::CommandRequest& r) -> shell::CommandResult {
    if (r.command == "ping") return "pong";
    return std::unexpected(shell::unknown_command_error(r.command));
  });
  app.set_second_instance_handler(
      [&](const std::vector<std::string>& args, const std::string& cwd) {
        std::cout << "second-instance " << nlohmann::json{{"argv", args}, {"cwd", cwd}}.dump()
                  << std::endl;
        (void)app.emit("show-launcher-requested",
                       {{"trigger", "SingleInstanceSignal"}, {"argv", args}, {"cwd", cwd}});
      });
  int code = app.run(argc, argv, [](shell::Shell& s) -> std::expected<void, std::string> {
    for (const char* label : {"settings", "annotate"})
      if (auto w = s.create_window(*manifest::find_window(label)); !w)
        return std::unexpected(w.error().message());
    config::AppConfig settings;
    auto tray = tray::setup_tray(s, settings, [&s] {
      if (auto* w = s.window("settings")) (void)w->show();
    });
    if (!tray) return std::unexpected(tray.error().message());
    std::cout << "tray-ready " << uptime_of_process_ms() << std::endl;
    return {};
  });
  std::cout << "exit " << code << std::endl;
  return code;
}
