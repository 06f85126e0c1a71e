/*
 * Checks how a launcher request is read from JSON, which is how show requests arrive with the
 * launcher. Accepted texts must give an equal request, and rejected ones an exact message, because
 * the launcher prints that message as it is.
 */
#include "window/launch_request.h"

#include <gtest/gtest.h>

namespace tavik::window {
namespace {

// A request may be an object with its fields in any order or an array in the order trigger, argv,
// cwd. Unknown fields are skipped, and a name repeated inside such a skipped value does not count
// as a duplicate.
TEST(LauncherRequestReader, AcceptsObjectsAndTriples) {
  const LauncherRequest second{LaunchTrigger::SingleInstanceSignal, {"--x", "y"}, "/tmp"};
  struct {
    const char* text;
    LauncherRequest expected;
  } cases[] = {
      {R"({"trigger":"Hotkey","argv":[],"cwd":""})", {LaunchTrigger::Hotkey, {}, ""}},
      {R"({"cwd":"/tmp","extra":1,"argv":["--x","y"],"trigger":"SingleInstanceSignal"})", second},
      {R"(["SingleInstanceSignal",["--x","y"],"/tmp"])", second},
      {R"({"trigger":"Tray","argv":[],"cwd":"","nested":{"trigger":1,"trigger":2}})",
       {LaunchTrigger::Tray, {}, ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_launcher_request_text(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  // What is written reads back.
  EXPECT_EQ(parse_launcher_request(to_json(second)), second);
}

// Trigger names are case-sensitive, and a repeated field is an error even when both values are
// equal.
TEST(LauncherRequestReader, RejectsWithTheReadersMessage) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"trigger":"Hotkey","argv":[]})", "missing field `cwd`"},
      {R"({"trigger":"Hotkey","argv":[],"cwd":"","cwd":""})", "duplicate field `cwd`"},
      {R"({"trigger":"hotkey","argv":[],"cwd":""})",
       "unknown variant `hotkey`, expected one of `Hotkey`, `CtrlDoubleTap`, "
       "`SingleInstanceSignal`, `Tray`, `DevCommand`, or `Shelf`"},
      {R"({"trigger":"Tray","argv":[1],"cwd":""})", "invalid type: integer `1`, expected a string"},
      {R"(["Tray",[]])", "invalid length 2, expected struct LauncherRequest with 3 elements"},
      {R"("Tray")", "invalid type: string \"Tray\", expected struct LauncherRequest"},
      {"null", "invalid type: null, expected struct LauncherRequest"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_launcher_request_text(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  // For text that is not JSON at all, only the failure is checked, not its wording.
  EXPECT_FALSE(parse_launcher_request_text("{").has_value());
}

}  // namespace
}  // namespace tavik::window
