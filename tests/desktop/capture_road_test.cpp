// The capture road end to end on the real clipboard: copies made by other
// clients become stored rows; hidden and file copies and the program's own
// writes do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "capture_road.h"
#include "desktop_support.h"
#include "store/store_fixture.h"
#include "test_app.h"

namespace tavik::desktop_test {
namespace {

namespace type = platform::pasteboard_type;

// The fixture's path goes in front, so the forms become its arguments. Returning only after
// "owned" means the copy is already in place; the caller must keep the Child, since the clipboard
// empties when the owner leaves.
std::unique_ptr<Child> own_clipboard(std::vector<std::string> forms) {
  forms.insert(forms.begin(), fixture("tavik-clip-owner"));
  auto owner = std::make_unique<Child>(forms);
  EXPECT_TRUE(owner->wait_for_output("owned"));
  return owner;
}

// Unlike own_clipboard this does not wait for ownership, so callers poll for the effect of the
// copy.
std::unique_ptr<Child> xclip_copy(const std::string& target, const std::string& data) {
  return std::make_unique<Child>(
      std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-i", "-quiet"},
      data);
}

class CaptureRoadTest : public ::testing::Test {
 protected:
  // The test's own name picks the scratch folder, so tests do not share rows.
  CaptureRoad road{::testing::UnitTest::GetInstance()->current_test_info()->name()};

  bool has_rows(size_t n) {
    // The count must match exactly: a store that jumps past n never satisfies this and the wait
    // fails.
    return eventually([&] { return road.rows().size() == n; }) && road.idle();
  }
  // Waits until the monitor has looked at one more change than `seen`, and
  // until what it dispatched is captured.
  bool looked(int seen) {
    return eventually([&] { return road.changes_seen() > seen; }) && road.idle();
  }
};

TEST_F(CaptureRoadTest, CopiesBecomeRowsWithTheirSource) {
  const std::string record = scratch_path("editor.rec");
  Child window({fixture("tavik-target-window"), "--class", "TavikEditor", "--record", record});
  ASSERT_TRUE(eventually([&] { return read_file(record).starts_with("ready "); }));
  // The id starts after the six characters of "ready " and ends at the next space: "ready
  // 0x1c00007 ..." gives nine characters from index 6. It is read as hex and handed to xdotool in
  // decimal.
  std::string xid = read_file(record).substr(6, read_file(record).find(' ', 6) - 6);
  ASSERT_TRUE(
      run({"xdotool", "windowactivate", "--sync", std::to_string(std::stoul(xid, nullptr, 16))}));

  auto text = xclip_copy("UTF8_STRING", "copied with xclip");
  ASSERT_TRUE(has_rows(1));
  auto rows = road.rows();
  EXPECT_EQ(rows[0].text_content, "copied with xclip");
  EXPECT_EQ(rows[0].source_app, "TavikEditor");

  // The newest row comes first, so rows[0] is the latest copy at each step.
  auto rich = own_clipboard({"UTF8_STRING=rich", "text/html=<b>rich</b>"});
  ASSERT_TRUE(has_rows(2));
  rows = road.rows();
  EXPECT_EQ(rows[0].text_content, "rich");
  EXPECT_EQ(rows[0].html_content, "<b>rich</b>");

  // A failed convert gives an empty string, which the next check catches before anything is
  // copied.
  std::string png = run({"convert", "-size", "4x3", "xc:#cc3366", "png:-"}).value_or("");
  ASSERT_FALSE(png.empty());
  auto image = xclip_copy("image/png", png);
  ASSERT_TRUE(has_rows(3));
  rows = road.rows();
  EXPECT_EQ(rows[0].kind, store::ClipboardKind::Image);
  EXPECT_EQ(rows[0].width, 4u);
  auto file = road.store().lock()->image_file(rows[0]);
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::filesystem::exists(*file));
}

TEST_F(CaptureRoadTest, AnExcludedEntryMatchesTheApplicationIdOrTheNameShownForIt) {
  // A GTK application's window: its source is the application id.
  const std::string record = scratch_path("pad.rec");
  Child window(
      {fixture("tavik-target-window"), "--app-id", "org.tavik.TestPad", "--record", record});
  ASSERT_TRUE(eventually([&] { return read_file(record).starts_with("ready "); }));
  std::string xid = read_file(record).substr(6, read_file(record).find(' ', 6) - 6);
  ASSERT_TRUE(
      run({"xdotool", "windowactivate", "--sync", std::to_string(std::stoul(xid, nullptr, 16))}));

  struct Case {
    std::string entry;
    bool excluded;
  };
  const Case cases[] = {
      {"ORG.TAVIK.TESTPAD", true},  // the whole id, in any case
      {"testpad", true},            // the name the launcher shows, as typed
      {"TestPad", true},
      {"tavik", false},  // a middle piece of the id is no name of it
      {"pad", false},
  };
  size_t stored = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    road.shared_config()->write()->excluded_apps = {c.entry};
    int seen = road.changes_seen();
    auto copy = xclip_copy("UTF8_STRING", "copy " + std::to_string(++n));
    if (c.excluded) {
      ASSERT_TRUE(looked(seen));
      EXPECT_EQ(road.rows().size(), stored);
    } else {
      ASSERT_TRUE(has_rows(++stored));
      EXPECT_EQ(road.rows()[0].source_app, "org.tavik.TestPad");
    }
    // Its owner gone, the clipboard empties: one more change, nothing to store.
    seen = road.changes_seen();
    copy.reset();
    ASSERT_TRUE(looked(seen));
  }
  EXPECT_EQ(road.rows().size(), stored);
}

TEST_F(CaptureRoadTest, AScreenshotIsKeptWhenTheNextCopyComesWhileItIsProcessed) {
  // A 4000 x 3000 screenshot: its bytes come over at once, and decoding,
  // normalising and the thumbnail take a good while after.
  const std::string screenshot = scratch_path("screenshot.png");
  ASSERT_TRUE(run({"convert", "-size", "4000x3000", "gradient:#204080-#e0c060", "-depth", "8",
                   "png:" + screenshot}));
  Child image({fixture("tavik-clip-owner"), "--hostile", "as-told", "image/png=@" + screenshot});
  ASSERT_TRUE(image.wait_for_output("owned"));
  // The capture has all of the image now; a text is copied while it works on it.
  ASSERT_TRUE(image.wait_for_output("delivered image/png", 10s));
  auto text = xclip_copy("UTF8_STRING", "copied right after the screenshot");

  ASSERT_TRUE(eventually([&] { return road.rows().size() == 2; }, 20s) && road.idle())
      << road.rows().size() << " rows";
  auto rows = road.rows();
  EXPECT_EQ(rows[0].text_content, "copied right after the screenshot");
  EXPECT_EQ(rows[1].kind, store::ClipboardKind::Image);
  EXPECT_EQ(rows[1].width, 4000u);
  EXPECT_EQ(rows[1].height, 3000u);
  auto file = road.store().lock()->image_file(rows[1]);
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::filesystem::exists(*file));
}

TEST_F(CaptureRoadTest, HiddenFileAndOwnCopiesStoreNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> forms;
  };
  // Each case also offers plain text, which would become a row if the marker or file target beside
  // it were ignored.
  const Case cases[] = {
      {"password manager", {"UTF8_STRING=hunter2", "x-kde-passwordManagerHint=secret"}},
      {"concealed", {"UTF8_STRING=hidden", "org.nspasteboard.ConcealedType=1"}},
      {"file copy",
       {"x-special/gnome-copied-files=copy\nfile:///tmp/a.txt", "UTF8_STRING=/tmp/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the copy, so that looked() cannot be satisfied by an earlier change.
    int seen = road.changes_seen();
    auto owner = own_clipboard(c.forms);
    ASSERT_TRUE(looked(seen));
    EXPECT_TRUE(road.rows().empty());
    // The owner leaving empties the clipboard: one more change, nothing to store.
    seen = road.changes_seen();
    owner.reset();
    ASSERT_TRUE(looked(seen));
  }

  // The program's own write, with the suppression a paste arms around it: the
  // monitor consumes the suppression when it sees the change.
  auto& state = road.state();
  int dispatched = road.dispatched();
  // Arming comes before the write because the monitor may see the change before record() has been
  // told which write was ours.
  state.arm();
  auto written =
      road.access().write_clipboard_text_rich("pasted by us", std::nullopt, std::nullopt);
  ASSERT_TRUE(written);
  state.record(*written);
  // Once the suppression is used up the monitor has dealt with this change, so an unchanged
  // dispatch count now means something.
  ASSERT_TRUE(eventually([&] { return !state.own_write_pending(); }));
  EXPECT_EQ(road.dispatched(), dispatched);
  EXPECT_TRUE(road.rows().empty());

  // The suppression covers one write only; a later foreign copy must be stored again.
  auto next = xclip_copy("UTF8_STRING", "the next copy");
  ASSERT_TRUE(has_rows(1));
  EXPECT_EQ(road.rows()[0].text_content, "the next copy");
}

TEST_F(CaptureRoadTest, SearchAnswersWhileACaptureWaits) {
  commands::testing::TestApp app;
  app.state().manage(road.shared_store());
  app.state().manage(road.shared_config());
  struct Case {
    const char* name;
    std::vector<std::string> owner;
    const char* waiting;  // the owner's line once the capture waits
    bool hold = false;    // another program holds the database meanwhile
  };
  const Case cases[] = {
      {"for a slow owner's data",
       {"--hostile", "delay", "--delay", "1500", "UTF8_STRING=slow data"},
       "asked UTF8_STRING"},
      // Read at once, and then waiting for the database.
      {"for a database another program holds",
       {"--hostile", "as-told", "UTF8_STRING=copied while the database was held"},
       "delivered UTF8_STRING",
       true},
  };
  std::size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<tavik::testing::HeldDatabase> held;
    if (c.hold) held.emplace(road.store().lock()->paths().database_path);
    std::vector<std::string> args = c.owner;
    args.insert(args.begin(), fixture("tavik-clip-owner"));
    Child owner(args);
    ASSERT_TRUE(owner.wait_for_output("owned"));
    ASSERT_TRUE(owner.wait_for_output(c.waiting));
    auto start = std::chrono::steady_clock::now();
    std::string found =
        app.call("search_items", R"({"mode":"history","query":"","kindFilter":"all"})");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(nlohmann::ordered_json::parse(found).size(), stored) << found;
    // Well below SQLite's own five-second wait for another program's lock.
    EXPECT_LT(took, 500ms) << "the search waited for the capture";
    held.reset();
    ASSERT_TRUE(has_rows(++stored));
    EXPECT_EQ(road.rows()[0].text_content,
              c.owner.back().substr(std::string("UTF8_STRING=").size()));
  }
}

TEST_F(CaptureRoadTest, AForeignCopyBetweenArmingAndTheOwnWriteKeepsTheOwnWriteOut) {
  auto& state = road.state();
  // Read before arming, so that the foreign copy shows up as a different number.
  std::uint32_t before = road.access().clipboard_sequence_number();
  state.arm();
  auto foreign = xclip_copy("UTF8_STRING", "copied while a paste began");
  ASSERT_TRUE(eventually([&] { return road.access().clipboard_sequence_number() != before; }));
  // The monitor has looked at the foreign change while the write was armed.
  int looks = road.counts_read();
  ASSERT_TRUE(eventually([&] { return road.counts_read() >= looks + 2; }));
  auto written =
      road.access().write_clipboard_text_rich("pasted by us", std::nullopt, std::nullopt);
  ASSERT_TRUE(written);
  state.record(*written);
  ASSERT_TRUE(eventually([&] { return !state.own_write_pending(); }));
  ASSERT_TRUE(road.idle());
  // Neither the foreign copy nor our own write may leave a row. The message is evaluated only when
  // the check fails, so rows()[0] is not reached on an empty list.
  EXPECT_TRUE(road.rows().empty()) << road.rows()[0].text_content.value_or("");

  // Shows that the suppression ended with the recorded write and does not swallow later copies.
  auto next = xclip_copy("UTF8_STRING", "the next copy");
  ASSERT_TRUE(has_rows(1));
  EXPECT_EQ(road.rows()[0].text_content, "the next copy");
}

}  // namespace
}  // namespace tavik::desktop_test
