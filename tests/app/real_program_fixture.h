// The application on the desktop shell under a private X server, as the tavik
// program builds it: private data and settings folders, the launcher page
// loaded, and commands called the way a page calls them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "commands/dispatcher.h"
#include "desktop_support.h"
#include "lib/run.h"
#include "shell/gtk_shell_probe.h"

namespace tavik::app::testing {

class RealProgram : public ::testing::Test {
 protected:
  // Starts the shell and the application in a scratch folder named `name`;
  // `before_setup` runs once the shell is up, before the application's setup
  // (for listeners that must hear start-up).
  void start(const std::string& name, const std::function<void()>& before_setup = {}) {
    using namespace std::chrono_literals;
    root_ = desktop_test::scratch_path(name);
    std::filesystem::create_directories(root_ + "/data");
    std::filesystem::create_directories(root_ + "/config");
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);

    shell_ = std::make_unique<shell::ProbedGtkShell>(shell::GtkShellOptions{nullptr, false});
    shell_->set_command_handler([this](const shell::CommandRequest& request) {
      return commands::handle_command(app_->handle(), request.command, &request.args);
    });
    auto started = shell_->start(0, nullptr);
    ASSERT_TRUE(started && *started);
    app_ = std::make_unique<Application>(*shell_, lib::linux_platform(*shell_));
    if (before_setup) before_setup();
    auto setup = app_->setup();
    ASSERT_TRUE(setup) << setup.error();
    ASSERT_TRUE(pump_until(
        [&] {
          auto ready = shell_->evaluate("main", "return document.readyState === 'complete'", 5s);
          return ready && *ready == true;
        },
        60s))
        << "the launcher page never loaded";
  }
  void TearDown() override {
    app_.reset();
    shell_.reset();
  }

  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return shell_->pump_until(done, limit);
  }
  // Calls a command the way a page does; answers the envelope (which the
  // shell sends as its JSON text).
  commands::Json invoke(const std::string& cmd,
                        const commands::Json& args = commands::Json::object()) {
    const std::string script =
        "return JSON.parse(await window.webkit.messageHandlers.tavik.postMessage(" +
        commands::Json{{"cmd", cmd}, {"args", args}}.dump() + "))";
    auto reply = shell_->evaluate("main", script, std::chrono::seconds(10));
    EXPECT_TRUE(reply) << cmd << ": " << reply.error();
    return reply ? *reply : commands::Json();
  }

  std::string root_;
  std::unique_ptr<shell::ProbedGtkShell> shell_;
  std::unique_ptr<Application> app_;
};

}  // namespace tavik::app::testing
