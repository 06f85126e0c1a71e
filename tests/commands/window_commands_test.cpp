/*
 * Drives the window commands by name through the dispatcher of an app over an in-memory shell,
 * comparing serialized replies and broadcast events. State carries from one check to the next: the
 * same calls are made while the launcher is hidden, then it is shown, pinned, and replaced by the
 * settings window.
 */
#include <gtest/gtest.h>

#include "launcher_fixture.h"

namespace tavik::commands {
namespace {

TEST(WindowCommands, AnswerThroughTheDispatcher) {
  testing::TestApp app;
  testing::LauncherParts parts(app);
  ASSERT_TRUE(
      app.fake.install_global_shortcuts([](const shell::Shortcut&, shell::ShortcutState) {}));
  struct Case {
    const char* name;
    const char* payload;
    const char* answer;
  };
  // Pinning needs a visible launcher, while hiding or releasing what is already hidden succeeds
  // with null. The argument check has its own rejection form, a plain string instead of an object
  // with a message.
  const Case hidden[] = {
      {"set_launcher_pinned", R"({"pinned":true})", R"(err:{"message":"launcher is not visible"})"},
      {"set_launcher_pinned", R"({})",
       R"(err:"invalid args `pinned` for command `set_launcher_pinned`: missing required key pinned")"},
      {"hide_launcher", R"({})", "null"},
      {"begin_launcher_shelf_drag", R"({})", "null"},
      {"release_pinned_launcher", R"({})", "null"},
      {"hide_settings_window", R"({})", "null"},
  };
  for (const auto& c : hidden) EXPECT_EQ(app.call(c.name, c.payload), c.answer) << c.name;
  // Neither the rejections nor the calls that change nothing may broadcast.
  EXPECT_TRUE(app.events().empty());

  parts.show();
  EXPECT_EQ(app.call("set_launcher_pinned", R"({"pinned":true})"), "true");
  EXPECT_EQ(app.events().back(),
            (std::pair<std::string, std::string>{"launcher-pinned-changed", R"({"pinned":true})"}));
  // Opening the settings hides the launcher and also drops its pin, so the last event must report
  // false.
  EXPECT_EQ(app.call("open_settings_window"), "null");
  EXPECT_TRUE(app.fake.fake_window("settings")->visible);
  EXPECT_FALSE(app.fake.fake_window("main")->visible);
  EXPECT_EQ(app.events().back(), (std::pair<std::string, std::string>{"launcher-pinned-changed",
                                                                      R"({"pinned":false})"}));
}

TEST(WindowCommands, WithoutALauncherTheyAreNotAvailable) {
  testing::TestApp app;
  EXPECT_EQ(app.call("hide_launcher"),
            R"(err:{"message":"command hide_launcher is not available in this build"})");
}

}  // namespace
}  // namespace tavik::commands
