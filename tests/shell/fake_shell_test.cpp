/*
 * Drives a FakeShell through start-up, events, commands and shortcuts, and checks how the data
 * directory is chosen. Within run() the start windows exist before the hook is called, and jobs
 * posted during the hook run after it in the order posted. The remaining shell tests call the
 * object directly, without run().
 */
#include "shell/fake_shell.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace tavik::shell;

TEST(FakeShell, RunCreatesStartWindowsHiddenThenRunsHookAndPostedJobsInOrder) {
  FakeShell shell;
  std::vector<int> order;
  int code = shell.run(0, nullptr, [&](Shell& s) -> std::expected<void, std::string> {
    EXPECT_NE(s.window("main"), nullptr);
    EXPECT_EQ(s.window("settings"), nullptr);
    EXPECT_FALSE(*s.window("main")->is_visible());
    // Joining the thread inside the hook means both jobs are posted before the hook returns, so
    // their order is fixed and does not depend on timing.
    std::thread([&] {
      (void)s.post_to_main([&] { order.push_back(1); });
      (void)s.post_to_main([&] {
        order.push_back(2);
        // The value given to exit() becomes the result of run().
        s.exit(0);
      });
    }).join();
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Once run() has ended, no job can be executed any more, so posting reports failure.
  EXPECT_FALSE(shell.post_to_main([] {}));
}

TEST(FakeShell, FailedHookEndsStartUp) {
  FakeShell shell;
  // An error from the hook makes run() return 1 without any call to exit().
  EXPECT_EQ(shell.run(0, nullptr,
                      [](Shell&) -> std::expected<void, std::string> {
                        return std::unexpected("no store");
                      }),
            1);
}

TEST(FakeShell, EmitReachesProgramListenersUntilUnlistened) {
  FakeShell shell;
  std::vector<Json> heard;
  auto id = shell.listen("show-launcher-requested", [&](const Json& p) { heard.push_back(p); });
  // Shares the list with the first listener, so an event delivered under the wrong name would
  // change the count.
  shell.listen("other", [&](const Json&) { heard.push_back("wrong"); });
  ASSERT_TRUE(shell.emit("show-launcher-requested", Json{{"trigger", "Tray"}}));
  shell.unlisten(id);
  ASSERT_TRUE(shell.emit("show-launcher-requested", nullptr));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["trigger"], "Tray");
  // Both emits are recorded, although the second had no listener left.
  EXPECT_EQ(shell.emitted().size(), 2u);
}

TEST(FakeShell, PluginCallsAreRefusedAndOthersReachTheHandler) {
  FakeShell shell;
  shell.set_command_handler([](const CommandRequest& r) -> CommandResult {
    if (r.command == "ping") return "pong";
    return std::unexpected(unknown_command_error(r.command));
  });
  EXPECT_EQ(*shell.invoke("main", "ping", nullptr), "pong");
  // Command names are case-sensitive, so "Ping" falls through to the handler's error.
  EXPECT_EQ(shell.invoke("main", "Ping", nullptr).error(), "command Ping not found");
  // The wording shows that the handler was not asked: it would have answered "not found".
  EXPECT_EQ(shell.invoke("main", "plugin:window|show", nullptr).error(),
            "plugin:window|show not allowed");
}

TEST(FakeShell, ShortcutsNeedTheFacilityAndCannotBeTakenTwice) {
  FakeShell shell;
  Shortcut digit{kControl | kAlt, "Digit1"};
  // Registering fails until install_global_shortcuts has supplied the callback.
  EXPECT_FALSE(shell.register_shortcut(digit));
  std::vector<ShortcutState> states;
  ASSERT_TRUE(shell.install_global_shortcuts(
      [&](const Shortcut& s, ShortcutState st) { states.push_back(st); }));
  ASSERT_TRUE(shell.register_shortcut(digit));
  EXPECT_FALSE(shell.register_shortcut(digit));
  shell.press_shortcut(digit, ShortcutState::Pressed);
  ASSERT_TRUE(shell.unregister_shortcut(digit));
  // The shortcut is no longer registered, so this release must not reach the callback and only the
  // press is listed.
  shell.press_shortcut(digit, ShortcutState::Released);
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed}));
}

TEST(DataDir, XdgDataHomeOrHomeFallback) {
  EXPECT_EQ(*resolve_data_dir("/x/data", "/home/u"), "/x/data/app.tavik");
  EXPECT_EQ(*resolve_data_dir("", "/home/u"), "/home/u/.local/share/app.tavik");
  // A relative data home is treated like an empty one, and the path is built from the home
  // directory instead. With neither given, there is no result.
  EXPECT_EQ(*resolve_data_dir("relative", "/home/u"), "/home/u/.local/share/app.tavik");
  EXPECT_FALSE(resolve_data_dir("", ""));
}

}  // namespace
