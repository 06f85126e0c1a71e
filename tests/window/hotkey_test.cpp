/*
 * Checks how hotkey text is parsed, how a parsed hotkey turns into a shell shortcut, and how long
 * a registration lasts. The parsing tests run tables of inputs and need no shell. The registration
 * tests share a fixture that sets up the plugin on a FakeShell first, so that presses sent into
 * the shell come back as emitted events to compare.
 */
#include <gtest/gtest.h>

#include "hotkey/hotkey.h"
#include "hotkey/launch_hotkey.h"
#include "shell/fake_shell.h"

namespace tavik::hotkey {
namespace {

TEST(ParseHotkey, AcceptsTheGrammar) {
  using namespace mod;
  // The rows show that token order, case and repetition don't matter and that aliases share one
  // flag. Blanks around a token are dropped, including the no-break space U+00A0 and the
  // ideographic space U+3000. A letter key is stored in upper case, so "k" gives 'K'. The last
  // three rows sit next to the reserved Cmd+Shift+V and show that one modifier more, less or
  // different is accepted.
  struct {
    const char* text;
    ParsedHotkey expected;
  } cases[] = {
      {"Cmd+Shift+Space", {' ', kCommand | kShift}},
      {" Cmd + Shift + Space ", {' ', kCommand | kShift}},
      {"COMMAND+SHIFT+SPACE", {' ', kCommand | kShift}},
      {"Space+Shift+Cmd", {' ', kCommand | kShift}},
      {"Ctrl+Option+k", {'K', kControl | kOption}},
      {"Win+Alt+Z", {'Z', kCommand | kOption}},
      {"meta+control+a", {'A', kCommand | kControl}},
      {"super\u00a0+\u3000x", {'X', kCommand}},
      {"Cmd+Cmd+Space", {' ', kCommand}},
      {"Ctrl+Shift+V", {'V', kControl | kShift}},
      {"Cmd+Alt+Shift+V", {'V', kCommand | kOption | kShift}},
      {"Cmd+V", {'V', kCommand}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hotkey(c.text);
    // Must be fatal, because the next line dereferences the result. The streamed error() is
    // evaluated only when the assertion fails, which is when there is an error to read.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseHotkey, RejectsWithTheFirstFailingReason) {
  // When several things are wrong, the message shows which check wins: "Cmd+F1+Space" reports the
  // unknown token, and "A+B" reports the key count although it also lacks a modifier. Blank text
  // as a whole counts as empty, but a blank token is quoted untrimmed, so "Cmd+ +A" ends in two
  // spaces, the separator and the token.
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "hotkey is empty"},
      {"   ", "hotkey is empty"},
      {"Space", "hotkey must include at least one modifier"},
      {"Cmd+Shift", "hotkey must include exactly one key"},
      {"Cmd+A+B", "hotkey must include exactly one key"},
      {"Cmd+Space+A", "hotkey must include exactly one key"},
      {"A+B", "hotkey must include exactly one key"},
      {"Cmd+1", "hotkey has an unknown token: 1"},
      {"Cmd+F5", "hotkey has an unknown token: F5"},
      {"Cmd+F1+Space", "hotkey has an unknown token: F1"},
      {"Cmd+\u00e9", "hotkey has an unknown token: \u00e9"},
      {"Cmd+", "hotkey has an unknown token: "},
      {"Cmd++A", "hotkey has an unknown token: "},
      {"Cmd+ +A", "hotkey has an unknown token:  "},
      {"+Cmd+A", "hotkey has an unknown token: "},
      {"Cmd+Shift+V", "Ctrl+Shift+V is reserved by paste without formatting"},
      {"shift+command+v", "Ctrl+Shift+V is reserved by paste without formatting"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hotkey(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

TEST(ShortcutForHotkey, MapsModifiersAndKeyCodes) {
  EXPECT_EQ(shortcut_for_hotkey(*parse_hotkey("Cmd+Shift+Space")),
            (shell::Shortcut{shell::kSuper | shell::kShift, "Space"}));
  EXPECT_EQ(shortcut_for_hotkey(*parse_hotkey("Ctrl+Option+k")),
            (shell::Shortcut{shell::kControl | shell::kAlt, "KeyK"}));
}

class LaunchHotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(setup_launch_hotkey_plugin(shell)); }
  shell::FakeShell shell;
};

TEST_F(LaunchHotkeyTest, PressesEmitRequestsAndDigitsReleasesNothing) {
  auto hotkey = register_launch_hotkey_text(shell, "Cmd+Shift+Space");
  ASSERT_TRUE(hotkey);
  const shell::Shortcut digit3{shell::kControl | shell::kAlt, "Digit3"};
  // Registered on the shell directly, since the launch hotkey covers its own shortcut alone.
  ASSERT_TRUE(shell.register_shortcut(digit3));

  shell.press_shortcut(hotkey->shortcut(), shell::ShortcutState::Pressed);
  shell.press_shortcut(hotkey->shortcut(), shell::ShortcutState::Released);
  shell.press_shortcut(digit3, shell::ShortcutState::Pressed);
  shell.press_shortcut(digit3, shell::ShortcutState::Released);

  auto emitted = shell.emitted();
  // Four state changes give two events because releases emit nothing. The check is fatal since the
  // lines below index both entries.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].event, "show-launcher-requested");
  EXPECT_EQ(emitted[0].payload,
            (shell::Json{{"trigger", "Hotkey"}, {"argv", shell::Json::array()}, {"cwd", ""}}));
  EXPECT_EQ(emitted[1].event, "shelf-digit-pressed");
  EXPECT_EQ(emitted[1].payload, (shell::Json{{"digit", 3}}));
}

TEST_F(LaunchHotkeyTest, RegistrationLivesAsLongAsTheObject) {
  {
    auto hotkey = register_launch_hotkey_text(shell, "Ctrl+Alt+K");
    ASSERT_TRUE(hotkey);
    EXPECT_EQ(shell.registered_shortcuts.size(), 1u);
    // The count has to stay at 1 with both objects alive, and drop to 0 once the block ends, so
    // the moved-from object must not unregister a second time or too early.
    auto moved = std::move(*hotkey);
    EXPECT_EQ(shell.registered_shortcuts.size(), 1u);
  }
  EXPECT_TRUE(shell.registered_shortcuts.empty());

  shell.taken_shortcuts.insert("Control+Alt+KeyK");
  auto taken = register_launch_hotkey_text(shell, "Ctrl+Alt+K");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Control+Alt+KeyK is already taken");
  // Parse failures come back through the same error channel as registration failures, with the
  // parser's message unchanged.
  EXPECT_EQ(register_launch_hotkey_text(shell, "Cmd+1").error(), "hotkey has an unknown token: 1");
}

}  // namespace
}  // namespace tavik::hotkey
