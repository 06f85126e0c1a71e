// The program on a real X server: a copy made with xclip becomes a row, and
// picking it pastes it into the window the user came from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop_support.h"
#include "real_program_fixture.h"

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_test::Child;
using desktop_test::read_file;
using desktop_test::scratch_path;

// The GTK target window fixture and what it recorded.
using Target = desktop_test::RecordingWindow;

class MainRoad : public testing::RealProgram {
 protected:
  void SetUp() override { start("main-road"); }

  // The history rows whose text holds `query`.
  commands::Json rows(const std::string& query) {
    auto reply =
        invoke("search_items", {{"mode", "history"}, {"query", query}, {"kindFilter", "all"}});
    return reply.contains("ok") ? reply["ok"] : commands::Json::array();
  }
  // Copies text in another application, as the user would.
  std::unique_ptr<Child> copy(const std::string& text) {
    return std::make_unique<Child>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet"}, text);
  }
  void show_launcher() {
    shell_->emit("show-launcher-requested",
                 {{"trigger", "Hotkey"}, {"argv", commands::Json::array()}, {"cwd", ""}});
    ASSERT_TRUE(pump_until([&] { return shell_->is_mapped("main"); })) << "launcher never shown";
    // The user picks only once the launcher has the keyboard.
    ASSERT_TRUE(pump_until([&] { return shell_->is_active("main"); })) << "launcher never focused";
  }
  void focus(const Target& target) {
    ASSERT_TRUE(pump_until([&] { return target.ready(); })) << "target never mapped";
    ASSERT_TRUE(desktop_test::run(
        {"xdotool", "windowactivate", "--sync", std::to_string(target.window())}));
    ASSERT_TRUE(pump_until([&] { return !target.lines("focus in").empty(); }));
  }
};

TEST_F(MainRoad, ACopyBecomesARowAndPickingItPastesIntoTheTarget) {
  Target target("editor");
  focus(target);

  auto owner = copy("road text");
  ASSERT_TRUE(pump_until([&] { return rows("road text").size() == 1; })) << "copy never stored";
  const std::string id = rows("road text")[0]["id"];
  owner.reset();

  show_launcher();
  EXPECT_EQ(invoke("paste_item",
                   {{"mode", "history"}, {"id", id}, {"paste", true}, {"asPlainText", false}})
                .dump(),
            R"({"ok":null})");
  EXPECT_TRUE(pump_until([&] { return !target.lines("text road text").empty(); }))
      << read_file(scratch_path("editor.rec"));
  EXPECT_FALSE(shell_->is_mapped("main"));
  EXPECT_EQ(rows("road text")[0]["usedCount"], 1);

  // The launcher's copy action: on the clipboard, no keystroke.
  auto second = copy("copied only");
  ASSERT_TRUE(pump_until([&] { return rows("copied only").size() == 1; }));
  const std::string second_id = rows("copied only")[0]["id"];
  second.reset();
  const auto keys_before = target.lines("key ").size();
  show_launcher();
  EXPECT_EQ(
      invoke("paste_item",
             {{"mode", "history"}, {"id", second_id}, {"paste", false}, {"asPlainText", true}})
          .dump(),
      R"({"ok":null})");
  EXPECT_EQ(desktop_test::run({"xclip", "-selection", "clipboard", "-o"}), "copied only");
  pump_until([] { return false; }, 300ms);  // a keystroke would have arrived by now
  EXPECT_EQ(target.lines("key ").size(), keys_before);
  EXPECT_TRUE(target.lines("text copied only").empty());
  // The program's own write did not come back as a new row.
  EXPECT_EQ(invoke("count_items", {{"mode", "history"}}).dump(), R"({"ok":2})");
}

}  // namespace
}  // namespace tavik::app
