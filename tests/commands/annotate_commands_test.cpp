/*
 * Tests the commands behind the annotate window by calling them through a fake app and comparing
 * their JSON answers, events, database rows, image files and pasteboard writes. The fixture stores
 * a source image, creates the annotate window and registers the settings and the paste target that
 * the commands share. A typical test opens the window or answers a save dialog, sends PNG bytes to
 * a command, then checks what was stored and what was left untouched. Order matters throughout:
 * the launcher must be shown before the window is opened for a paste target to be remembered, and
 * a save needs a dialog answer for its path first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app_state/shared_state.h"
#include "clipboard/capture.h"
#include "commands/annotate_commands.h"
#include "common/blake3.h"
#include "common/time.h"
#include "config/shared_config.h"
#include "paste_fixture.h"
#include "platform/pasteboard.h"
#include "store/store_fixture.h"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;

// Builds a small PNG whose bytes depend on the size and on `shade`, which fills the red channel.
// Two calls with equal arguments give the same content hash, and another shade gives another one,
// so tests pick a shade to reach the same row again or to force a new one.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  imaging::RgbaImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.pixels.insert(image.pixels.end(), {shade, static_cast<std::uint8_t>(i),
                                             static_cast<std::uint8_t>(i / 7), 255});
  }
  return *imaging::encode_png(image);
}

// Writes the bytes as a JSON array of numbers, such as [137,80,78], which is the form the commands
// expect for `pngBytes`.
std::string bytes_json(const std::vector<std::uint8_t>& bytes) { return Json(bytes).dump(); }

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AnnotateCommands : public testing::PasteFixture {
 protected:
  // The base fixture goes first because the steps after it use its app and database. `settings`
  // and `target` are registered as shared pointers, so a test can change or read the same objects
  // the commands work on.
  void SetUp() override {
    PasteFixture::SetUp();
    ASSERT_TRUE(app.fake.create_window(*manifest::find_window("annotate")));
    app.state().manage(settings);
    app.state().manage(target);
    // Recent enough that the age limit keeps it.
    source = add_image(png_of(4, 3, 10), now_millis() - 60000);
  }

  // Stores an image row directly, without going through a commit. The row says 4 x 3 whatever the
  // picture's real size, so a test that checks dimensions has to pass a 4 x 3 PNG. A failed insert
  // is reported and gives an empty id, since a fatal assertion cannot be used in a function that
  // returns a value.
  std::string add_image(const std::vector<std::uint8_t>& png, std::int64_t at) {
    const std::string hash = content_hash(std::span<const std::uint8_t>(png));
    auto r = db().upsert_clipboard_image({.bytes = png,
                                          .image_path = db().paths().images_dir / (hash + ".png"),
                                          .thumbnail_path = std::nullopt,
                                          .source_app = "org.example.viewer",
                                          .captured_at = at,
                                          .width = 4,
                                          .height = 3});
    EXPECT_TRUE(r.has_value());
    return r ? r->id : "";
  }

  // Sends the payload that both commit commands take. The id is pasted into the JSON without
  // escaping, so it must not contain quotes or backslashes.
  std::string commit(const std::string& command, const std::vector<std::uint8_t>& png,
                     const std::string& source_id) {
    return app.call(command,
                    R"({"sourceId":")" + source_id + R"(","pngBytes":)" + bytes_json(png) + "}");
  }
  std::string save(const std::string& path, const std::vector<std::uint8_t>& png) {
    return app.call("save_annotated_png", Json{{"path", path}, {"pngBytes", png}}.dump());
  }
  // The user picks `path` in the save dialog.
  void choose(const std::string& path) {
    // The answer stays set in the fake until it is replaced or reset. A failing ASSERT here leaves
    // just this helper, and the calling test goes on.
    app.fake.save_dialog_answer = path;
    ASSERT_EQ(app.fake.invoke("annotate", "plugin:dialog|save",
                              Json{{"options", {{"defaultPath", "annotated.png"}}}}),
              Json(path));
  }
  // Looks at the latest pasteboard write alone and returns its PNG bytes. The result is empty when
  // nothing was written or when that write offered no PNG, so comparing it with a real image also
  // proves that a write took place.
  std::vector<std::uint8_t> last_png() {
    const auto writes = pasteboard->writes();
    if (writes.empty()) return {};
    for (const auto& offer : writes.back()) {
      if (offer.type == platform::pasteboard_type::kPng) return offer.bytes;
    }
    return {};
  }
  // The fixture's source image is one of these rows, so a test starts at 1 and a stored edit makes
  // it 2.
  std::int64_t row_count() { return *db().count_clipboard_items(); }
  shell::FakeWindow& annotate() { return *app.fake.fake_window("annotate"); }

  std::shared_ptr<config::SharedConfig> settings =
      std::make_shared<config::SharedConfig>(config::AppConfig{});
  std::shared_ptr<app::AnnotateTargetState> target = std::make_shared<app::AnnotateTargetState>();
  std::string source;
};

TEST_F(AnnotateCommands, OpeningRemembersTheTargetAnnouncesTheSourceAndCentresTheWindow) {
  // Showing the launcher makes it remember the editor as the application to paste into. Opening
  // the annotate window then copies that target, which the process id below confirms.
  launcher->show();
  app.clear_events();
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":")" + source + R"(","action":"save"})"),
            "null");
  EXPECT_EQ(app.events(),
            (std::vector<std::pair<std::string, std::string>>{
                {"annotate_source_changed", R"({"action":"save","id":")" + source + R"("})"}}));
  EXPECT_FALSE(app.fake.fake_window("main")->visible);
  EXPECT_TRUE(annotate().visible);
  EXPECT_TRUE(annotate().focused);
  // 1100 x 760 on 1280 x 800.
  EXPECT_EQ(annotate().position, (shell::LogicalPosition{90, 20}));
  ASSERT_TRUE(target->target);
  EXPECT_EQ(target->target->process_id, static_cast<std::uint32_t>(testing::kEditorPid));

  // Without an action the event says null; a launcher that remembers no
  // target empties the annotate target.
  launcher->controller->controller.last_target.reset();
  app.clear_events();
  // Centring alone would give (1280 - 2000) / 2 = -360 and (800 - 1000) / 2 = -100. Both are held
  // at the work area's corner, which is why 0, 0 is expected.
  annotate().size = {2000, 1000};  // larger than the work area
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":"other"})"), "null");
  EXPECT_EQ(app.events().at(0).second, R"({"action":null,"id":"other"})");
  EXPECT_EQ(annotate().position, (shell::LogicalPosition{0, 0}));
  EXPECT_FALSE(target->target);
}

TEST_F(AnnotateCommands, OpeningAPinnedLauncherUnpinsItFirst) {
  ASSERT_TRUE(
      app.fake.install_global_shortcuts([](const shell::Shortcut&, shell::ShortcutState) {}));
  launcher->show();
  ASSERT_EQ(app.call("set_launcher_pinned", R"({"pinned":true})"), "true");
  app.clear_events();
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":")" + source + R"("})"), "null");
  // Both events are expected in this order: the unpinning is announced before the new source.
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[0], (std::pair<std::string, std::string>{"launcher-pinned-changed",
                                                                  R"({"pinned":false})"}));
  EXPECT_EQ(app.events()[1].first, "annotate_source_changed");
  EXPECT_FALSE(launcher->controller->controller.pinned);
}

TEST_F(AnnotateCommands, OpeningFailsWithTheWindowsOwnTexts) {
  annotate().fail("show", "not mapped");
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":"x"})"),
            R"(err:{"message":"annotate show failed: not mapped"})");
  // An empty text lifts the failure set before. Without this the call would stop at `show` again
  // and not reach `set_focus`.
  annotate().fail("show", "");
  annotate().fail("set_focus", "refused");
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":"x"})"),
            R"(err:{"message":"annotate set_focus failed: refused"})");
  // Position requests that fail are dropped.
  annotate().fail("set_focus", "");
  annotate().fail("set_position", "no");
  EXPECT_EQ(app.call("open_annotate_window", R"({"id":"x"})"), "null");

  // This app has the controller and the target but no annotate window, so the window lookup is
  // what fails. Hiding a window that does not exist still answers null.
  testing::TestApp bare;
  bare.state().manage(launcher->controller);
  bare.state().manage(target);
  EXPECT_EQ(bare.call("open_annotate_window", R"({"id":"x"})"),
            R"(err:{"message":"annotate window is not registered"})");
  EXPECT_EQ(bare.call("hide_annotate_window"), "null");
}

// Checks the placement arithmetic on its own, without a window or an app. Each axis is the area's
// origin plus half the free space, and never less than the origin.
TEST(AnnotatePlacement, CentresAndKeepsTheTopLeftCornerInside) {
  struct Case {
    window::ScreenRect area;
    std::optional<shell::LogicalSize> size;
    shell::LogicalPosition expected;
  };
  // The areas do not all start at 0, so the origin must be added. The third case gives 1920 +
  // (2560 - 1100) / 2 = 2650 and 24 + (1416 - 760) / 2 = 352. The second halves 179 and 39 down to
  // 89 and 19. The sixth centres across at 140, but 770 - 900 is negative, so y stays at 30. With
  // no known size the area's corner is used.
  const Case cases[] = {
      {{0, 0, 1280, 800}, shell::LogicalSize{1100, 760}, {90, 20}},
      {{0, 0, 1280, 800}, shell::LogicalSize{1101, 761}, {89, 19}},  // integer halving
      {{1920, 24, 2560, 1416}, shell::LogicalSize{1100, 760}, {2650, 352}},
      {{-1280, 0, 1280, 1024}, shell::LogicalSize{1100, 760}, {-1190, 132}},
      {{1920, 24, 1024, 600}, shell::LogicalSize{1100, 760}, {1920, 24}},  // larger: top-left
      {{0, 30, 1280, 770}, shell::LogicalSize{1000, 900}, {140, 30}},      // only taller
      {{100, 50, 800, 600}, std::nullopt, {100, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(annotate_window_position(c.area, c.size), c.expected)
        << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height;
  }
}

TEST_F(AnnotateCommands, HidingAnswersNull) {
  annotate().visible = true;
  EXPECT_EQ(app.call("hide_annotate_window"), "null");
  EXPECT_FALSE(annotate().visible);
  // A hide that fails is swallowed: the page gets the same null as after one that worked.
  annotate().fail("hide", "gone");
  EXPECT_EQ(app.call("hide_annotate_window"), "null");
}

TEST_F(AnnotateCommands, SourceIsAStoredImage) {
  // The file name is the content hash of the stored bytes, so the expected path can be worked out
  // without asking the database.
  const fs::path image = db().paths().images_dir /
                         (content_hash(std::span<const std::uint8_t>(png_of(4, 3, 10))) + ".png");
  const std::string url = "asset://localhost/" + [&] {
    std::string out;
    // Builds the expected URL by percent-encoding everything except letters, digits and - . _ ~.
    // Slashes are encoded too, so the whole path becomes a single segment: /a b turns into
    // %2Fa%20b. The loop variable is unsigned because isalnum needs a non-negative value and a
    // negative one would print more than two hex digits.
    for (unsigned char c : image.string()) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }();
  EXPECT_EQ(app.call("get_annotate_source", R"({"id":")" + source + R"("})"),
            R"({"id":")" + source + R"(","imageUrl":")" + url +
                R"(","width":4,"height":3,"byteSize":)" + std::to_string(png_of(4, 3, 10).size()) +
                "}");

  const std::string text = add_text("words", 2000);
  const std::string pathless = add_image(png_of(2, 2, 99), now_millis());
  // The table's check constraint does not allow an image row without a path. It is switched off
  // for this one update and back on afterwards, so the command can be shown such a row.
  ASSERT_TRUE(db().connection().execute_batch(
      "PRAGMA ignore_check_constraints = ON; UPDATE clipboard_items SET image_path = NULL WHERE "
      "id = '" +
      pathless + "'; PRAGMA ignore_check_constraints = OFF;"));
  // Deleting the row leaves an id that was valid once but no longer matches anything, which gives
  // the "not found" case.
  ASSERT_EQ(app.call("delete_item", R"({"mode":"history","id":")" + text + R"("})"), "true");
  const std::string text2 = add_text("more words", 4000);
  const std::pair<std::string, std::string> cases[] = {
      {text2, "selected item is not an image"},
      {text, "selected image was not found"},
      {pathless, "selected image has no stored image path"},
  };
  for (const auto& [id, message] : cases) {
    EXPECT_EQ(app.call("get_annotate_source", R"({"id":")" + id + R"("})"),
              R"(err:{"message":")" + message + R"("})");
    // The commits check their source the same way.
    EXPECT_EQ(commit("commit_annotated_image", png_of(4, 3, 20), id),
              R"(err:{"message":")" + message + R"("})");
  }
}

TEST_F(AnnotateCommands, CommitStoresLikeACaptureAndPutsTheImageOnThePasteboard) {
  const auto edited = png_of(5, 4, 42);
  app.clear_events();
  const std::string answer = commit("commit_annotated_image", edited, source);
  const Json row = Json::parse(answer);
  ASSERT_TRUE(row.is_object()) << answer;
  // The command stores the normalised PNG, not the bytes the page sent. The hash, both file names,
  // the byte size and the pasteboard content are therefore all derived from the normalised form.
  const auto normalized = clipboard::normalize_png_bytes(edited);
  ASSERT_TRUE(normalized);
  const std::string hash = content_hash(std::span<const std::uint8_t>(normalized->bytes));
  const fs::path image = db().paths().images_dir / (hash + ".png");
  const fs::path thumb = db().paths().thumbs_dir / (hash + ".webp");
  // The id, the time and the two URLs differ from run to run and are masked. The rest is compared
  // as exact text, which also fixes the order of the keys.
  EXPECT_EQ(testing::masked(answer, {"id", "copiedAt", "thumbnailUrl", "imageUrl"}),
            R"({"mode":"history","kind":"image","id":"*","thumbnailUrl":"*","imageUrl":"*",)"
            R"("copiedAt":"*","sourceApp":"tavik.exe","width":5,"height":4,"byteSize":)" +
                std::to_string(normalized->bytes.size()) + R"(,"usedCount":0,"isPinned":false})");
  EXPECT_EQ(file_bytes(image), normalized->bytes);
  EXPECT_TRUE(fs::exists(thumb));
  EXPECT_EQ(last_png(), normalized->bytes);
  // The monitor must recognise this change as the app's own, or the image would be captured a
  // second time as if it had been copied elsewhere.
  EXPECT_EQ(monitor->classify(pasteboard->change_count()),
            clipboard::ClipboardMonitorState::Change::Own);
  EXPECT_EQ(app.events(),
            (std::vector<std::pair<std::string, std::string>>{{"history_updated", "null"}}));
  EXPECT_EQ(row_count(), 2);

  // The same edit again: one row, one more use, no file written.
  fs::remove(image);
  fs::remove(thumb);
  const Json again = Json::parse(commit("commit_annotated_image", edited, source));
  EXPECT_EQ(again["id"], row["id"]);
  EXPECT_EQ(again["usedCount"], 1);
  EXPECT_EQ(again["imageUrl"], row["imageUrl"]);
  EXPECT_EQ(row_count(), 2);
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(thumb));
  const Json listed =
      Json::parse(app.call("search_items", R"({"mode":"history","query":"","kindFilter":"all"})"));
  EXPECT_EQ(listed[0]["id"], row["id"]);  // moved to the top
}

TEST_F(AnnotateCommands, CommitWritesTheFilesWithNoLockHeld) {
  // Pixels that do not compress: the PNG is larger than a pipe holds.
  imaging::RgbaImage noise{200, 200, std::vector<std::uint8_t>(200 * 200 * 4)};
  std::uint32_t seed = 11;
  // A fixed seed gives the same noise, and so the same hash, on each run. The top byte is used
  // because the low bits of such a generator repeat after a short period. The result is 200 * 200
  // * 4 = 160000 bytes that hardly shrink.
  for (auto& byte : noise.pixels) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  const auto edited = *imaging::encode_png(noise);
  const auto normalized = *clipboard::normalize_png_bytes(edited);
  const std::string hash = content_hash(std::span<const std::uint8_t>(normalized.bytes));
  // The image's file stalls in its write: meanwhile a search takes the store
  // and a save of the settings takes them for writing.
  tavik::testing::StalledWrite stalled(db().paths().images_dir / (hash + ".tmp"));
  auto committing = std::async(std::launch::async,
                               [&] { return commit("commit_annotated_image", edited, source); });
  // Waits until the commit is really inside its file write. Probing earlier could succeed before
  // any lock was even tried and would prove nothing.
  ASSERT_TRUE(stalled.writer_waiting());
  std::vector<std::future<void>> probes;
  // Runs `take` on another thread and gives it five seconds. The future is kept in `probes`
  // because the destructor of a future from std::async waits for its thread: dropped here, a
  // blocked probe would hang the test before the stall is released.
  const auto gets_through = [&](auto take) {
    probes.push_back(std::async(std::launch::async, take));
    return probes.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  EXPECT_TRUE(gets_through([&] { (void)shared->lock()->search_history("", {}, 10); }))
      << "a search waited for the annotated image's files";
  EXPECT_TRUE(gets_through([&] { (void)settings->write(); }))
      << "a settings save waited for the annotated image's files";
  // The release has to come before `get`, which waits for the commit, and before `probes` is
  // cleared, which waits for any probe still blocked.
  stalled.release();
  // A FIFO cannot be flushed: the write fails, and nothing is kept of it.
  const std::string answer = committing.get();
  probes.clear();
  EXPECT_TRUE(answer.starts_with(R"(err:{"message":"failed to write annotated image: )")) << answer;
  EXPECT_EQ(row_count(), 1);
  EXPECT_FALSE(fs::exists(db().paths().images_dir / (hash + ".png")));
}

TEST_F(AnnotateCommands, CommitFailuresAnswerTheirTexts) {
  const auto good = png_of(5, 4, 42);
  // Half of the file keeps the PNG signature and header, so it passes a first look and fails while
  // its data is decoded.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // A valid header that claims 100000 x 100000 pixels and no data.
  std::vector<std::uint8_t> huge(good.begin(), good.begin() + 33);
  // Writes a number with its highest byte first, as PNG requires: 100000 becomes 00 01 86 A0.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Width is at offset 16 and height at 20. Decoded to four bytes a pixel, this image would need
  // 40 GB, so it has to be refused from its header.
  put32(16, 100000);
  put32(20, 100000);
  // Recomputes the chunk's CRC-32 over its type and data, bytes 12 to 28. It must run after the
  // new sizes are in place, and its result goes to offset 29. With the old checksum the decoder
  // could reject the header as damaged and not get to judge the size.
  const std::uint32_t crc = [&] {
    std::uint32_t c = 0xffffffff;
    for (std::size_t i = 12; i < 29; ++i) {
      c ^= huge[i];
      // One bit per round: 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the
      // polynomial is mixed in without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320 & (0 - (c & 1)));
    }
    return ~c;
  }();
  put32(29, crc);

  struct Case {
    std::string payload;
    std::string answer;
  };
  const std::string src = R"({"sourceId":")" + source + R"(","pngBytes":)";
  // An empty `answer` marks a case where the codec's wording is not fixed and just the start of
  // the message is checked. The first case has both an unknown source and no bytes, and its answer
  // shows that the bytes are checked before the source.
  const Case cases[] = {
      {R"({"sourceId":"missing","pngBytes":[]})", R"({"message":"annotated PNG is empty"})"},
      {src + "[1,2,3]}",
       R"({"message":"annotated PNG could not be decoded: the data is not a PNG image"})"},
      {src + bytes_json(truncated) + "}", ""},
      {src + bytes_json(huge) + "}", ""},
      {src + "[137,80,256]}",
       R"("invalid args `pngBytes` for command `commit_annotated_image`: invalid value: integer `256`, expected u8")"},
      {src + "[137,-1]}",
       R"("invalid args `pngBytes` for command `commit_annotated_image`: invalid value: integer `-1`, expected u8")"},
      {src + "[137,1.5]}",
       R"("invalid args `pngBytes` for command `commit_annotated_image`: invalid type: floating point `1.5`, expected u8")"},
      {src + R"("iVBORw0K"})",
       R"("invalid args `pngBytes` for command `commit_annotated_image`: invalid type: string \"iVBORw0K\", expected a sequence")"},
      {R"({"sourceId":")" + source + R"("})",
       R"("invalid args `pngBytes` for command `commit_annotated_image`: missing required key pngBytes")"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"commit_annotated_image", "copy_paste_annotated_image"}) {
      std::string expected = c.answer;
      const std::string got = app.call(command, c.payload);
      // The fixed start is 52 characters long, so more than 60 means that some text from the codec
      // follows it, beyond the closing quote and brace.
      if (expected.empty()) {
        // The codec's own words follow the fixed text.
        EXPECT_TRUE(got.starts_with(R"(err:{"message":"annotated PNG could not be decoded: )") &&
                    got.size() > 60)
            << got;
        continue;
      }
      // These messages contain the command's name. The table is written for
      // `commit_annotated_image`, whose 22 characters are swapped for the name being called.
      if (expected.starts_with("\"invalid args")) {
        std::string name = command;
        expected.replace(expected.find("commit_annotated_image"), 22, name);
      }
      EXPECT_EQ(got, "err:" + expected) << c.payload.substr(0, 80);
    }
  }
  // After all the rejected payloads there is still just the source row, with no pasteboard write
  // and no event: a bad payload is refused before anything changes.
  EXPECT_EQ(row_count(), 1);
  EXPECT_TRUE(pasteboard->writes().empty());
  EXPECT_TRUE(app.events().empty());

  // Image files that cannot be written.
  fs::remove_all(db().paths().images_dir);
  std::ofstream(db().paths().images_dir) << "a file where the directory belongs";
  const std::string unwritable = commit("commit_annotated_image", good, source);
  EXPECT_TRUE(unwritable.starts_with(R"(err:{"message":"failed to write annotated image: )"))
      << unwritable;
  // Takes the blocking file away, so the next commit starts without an image directory and still
  // gets as far as the pasteboard.
  fs::remove(db().paths().images_dir);

  // A pasteboard write that fails keeps the stored row.
  pasteboard->fail_next_write(false);
  const std::string copy = commit("commit_annotated_image", good, source);
  EXPECT_TRUE(copy.starts_with(R"(err:{"message":"failed to copy annotated image: )")) << copy;
  EXPECT_EQ(row_count(), 2);
  // Cancelled: no write is under way, so the next change is someone else's.
  EXPECT_EQ(monitor->classify(pasteboard->change_count() + 1),
            clipboard::ClipboardMonitorState::Change::Foreign);

  // A row the database refuses: the store's text, and no file is left of it.
  ASSERT_TRUE(
      db().connection().execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON clipboard_items "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
  // A new shade gives a hash that no stored row has, so the files looked for below cannot be left
  // over from the commit before.
  const auto other = png_of(5, 4, 43);
  const std::string other_hash =
      content_hash(std::span<const std::uint8_t>(clipboard::normalize_png_bytes(other)->bytes));
  EXPECT_EQ(commit("commit_annotated_image", other, source),
            R"(err:{"message":"sqlite operation failed: refused by the test"})");
  EXPECT_FALSE(fs::exists(db().paths().images_dir / (other_hash + ".png")));
  EXPECT_FALSE(fs::exists(db().paths().thumbs_dir / (other_hash + ".webp")));
  ASSERT_TRUE(db().connection().execute_batch("DROP TRIGGER refuse;"));

  // The store's own text.
  ASSERT_TRUE(db().connection().execute_batch("DROP TABLE clipboard_items;"));
  const std::string store = commit("commit_annotated_image", good, source);
  EXPECT_TRUE(store.starts_with(R"(err:{"message":")")) << store;
  EXPECT_NE(store.find("clipboard_items"), std::string::npos) << store;
  // No event was cleared during this test, so this covers the failed copy as well: its row was
  // stored, but no history update was announced.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(AnnotateCommands, CommitWhoseRowTheRetentionRemovesAnswersNotFound) {
  // With a limit of 0 the clean-up that goes with a commit removes the new row and the source too.
  // The command then finds no row to answer with and uses the same text as for an unknown source,
  // and no image file stays behind.
  settings->write()->max_image_items = 0;
  EXPECT_EQ(commit("commit_annotated_image", png_of(5, 4, 42), source),
            R"(err:{"message":"selected image was not found"})");
  EXPECT_EQ(row_count(), 0);
  EXPECT_TRUE(fs::is_empty(db().paths().images_dir));
}

TEST_F(AnnotateCommands, CopyAndPasteStoresAndPastesIntoTheRememberedTarget) {
  launcher->show();
  ASSERT_EQ(app.call("open_annotate_window", R"({"id":")" + source + R"("})"), "null");
  // While the user edits, the app itself is in front. The paste must therefore go to the
  // remembered editor and not to whatever is frontmost now.
  launcher->workspace->set_frontmost(platform::FrontmostApp{testing::kSelfPid, "tavik"});
  app.clear_events();

  const auto edited = png_of(6, 2, 77);
  const std::string answer = commit("copy_paste_annotated_image", edited, source);
  const Json row = Json::parse(answer);
  ASSERT_TRUE(row.is_object()) << answer;
  EXPECT_EQ(row["sourceApp"], "tavik.exe");
  EXPECT_EQ(row["usedCount"], 0);  // as stored, before the paste's use
  // Written twice: the normalised image, then the page's bytes as they came.
  ASSERT_EQ(pasteboard->writes().size(), 2u);
  EXPECT_EQ(last_png(), edited);
  EXPECT_EQ(monitor->classify(pasteboard->change_count()),
            clipboard::ClipboardMonitorState::Change::Own);
  EXPECT_FALSE(annotate().visible);
  EXPECT_EQ(launcher->workspace->activations(), std::vector<std::int32_t>{testing::kEditorPid});
  EXPECT_EQ(keystrokes(), 2u);
  // One history update covers both the storing and the use counted by the paste.
  EXPECT_EQ(app.events(),
            (std::vector<std::pair<std::string, std::string>>{{"history_updated", "null"}}));
  const Json listed = Json::parse(
      app.call("search_items", R"({"mode":"history","query":"","kindFilter":"image"})"));
  EXPECT_EQ(listed[0]["id"], row["id"]);
  EXPECT_EQ(listed[0]["usedCount"], 1);
  EXPECT_EQ(log_text(), "");
}

TEST_F(AnnotateCommands, CopyAndPasteWithoutATargetKeepsTheImageAndLogs) {
  ASSERT_EQ(app.call("open_annotate_window", R"({"id":")" + source + R"("})"), "null");
  // The launcher was not shown in this test, so opening the window had no target to remember.
  ASSERT_FALSE(target->target);
  app.clear_events();
  EXPECT_EQ(commit("copy_paste_annotated_image", png_of(6, 2, 78), source),
            R"(err:{"message":"failed to paste annotated image: paste focus spike failed"})");
  // The paste fails after the image has been stored and copied. Both results are kept, so the user
  // can still paste by hand, but no history update is sent.
  EXPECT_EQ(row_count(), 2);
  EXPECT_EQ(last_png(), png_of(6, 2, 78));
  EXPECT_TRUE(app.events().empty());
  EXPECT_NE(log_text().find("paste focus spike failed"), std::string::npos) << log_text();
}

TEST_F(AnnotateCommands, ASecondSourceOpenedDuringAnExportTakesOverTheTarget) {
  constexpr std::int32_t kViewerPid = 5151;
  launcher->show();
  ASSERT_EQ(app.call("open_annotate_window", R"({"id":")" + source + R"("})"), "null");
  // The user opens another image from another application before the first
  // export answers.
  launcher->workspace->set_running(kViewerPid, true);
  launcher->workspace->set_frontmost(platform::FrontmostApp{kViewerPid, "viewer"});
  launcher->show();
  const std::string second = add_image(png_of(3, 3, 5), now_millis());
  ASSERT_EQ(app.call("open_annotate_window", R"({"id":")" + second + R"("})"), "null");
  launcher->workspace->set_frontmost(platform::FrontmostApp{testing::kSelfPid, "tavik"});

  // The commit names the first source, yet the paste goes to the viewer. The target is one shared
  // value that the latest opening replaces; it is not kept for each source. The three rows are the
  // two sources and the edit.
  const Json row = Json::parse(commit("copy_paste_annotated_image", png_of(6, 2, 79), source));
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(launcher->workspace->activations().back(), kViewerPid);
  EXPECT_EQ(row_count(), 3);
}

TEST_F(AnnotateCommands, SavingWritesOnlyWhereTheDialogAnswered) {
  const auto edited = png_of(5, 4, 42);
  const auto normalized = *clipboard::normalize_png_bytes(edited);
  const fs::path out = dir() / "out";
  fs::create_directories(out);
  // Lists the folder's file names in sorted order, because directory iteration has no fixed order.
  // A temporary file left by a save would show up here.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  // Never chosen.
  EXPECT_EQ(
      save((out / "x.png").string(), edited),
      R"(err:{"message":"failed to write annotated image: save path was not chosen in the save dialog"})");

  // The permission is tied to the path as the dialog returned it, without an extension. The
  // command adds .png itself, so the file to look for is shot.png.
  choose((out / "shot").string());
  EXPECT_EQ(save((out / "shot").string(), edited), "null");
  EXPECT_EQ(file_bytes(out / "shot.png"), normalized.bytes);
  // Good for one save only.
  EXPECT_EQ(
      save((out / "shot").string(), edited),
      R"(err:{"message":"failed to write annotated image: save path was not chosen in the save dialog"})");

  // An extension that is already there is kept, even though the content is still PNG.
  choose((out / "photo.jpg").string());
  EXPECT_EQ(save((out / "photo.jpg").string(), edited), "null");
  EXPECT_EQ(file_bytes(out / "photo.jpg"), normalized.bytes);
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"photo.jpg", "shot.png"}));

  // A cancelled dialog grants nothing.
  app.fake.save_dialog_answer.reset();
  EXPECT_EQ(app.fake.invoke("annotate", "plugin:dialog|save", Json::object()), Json(nullptr));
  // Two requests came from `choose` and one from the cancelled dialog.
  EXPECT_EQ(app.fake.save_dialog_requests.size(), 3u);
  EXPECT_EQ(app.fake.invoke("annotate", "plugin:dialog|save", Json{{"options", 3}}).error(),
            Json("invalid args for plugin:dialog|save: options must be an object"));
}

TEST_F(AnnotateCommands, SavingFailuresLeaveNoTemporaryFile) {
  const auto edited = png_of(5, 4, 42);
  const fs::path out = dir() / "out";
  fs::create_directories(out / "taken.png");  // a directory where the file would go
  std::ofstream(out / "file") << "not a directory";

  // No dialog has been answered yet, and the answers are still about the bytes: the PNG is checked
  // before the path's permission.
  EXPECT_EQ(save((out / "a.png").string(), {}), R"(err:{"message":"annotated PNG is empty"})");
  EXPECT_EQ(save((out / "a.png").string(), {1, 2, 3}),
            R"(err:{"message":"annotated PNG could not be decoded: the data is not a PNG image"})");
  const std::pair<std::string, std::string> cases[] = {
      {"relative.png", "save path has no parent directory"},
      {(out / "missing" / "a.png").string(), "No such file or directory"},
      {(out / "file" / "a.png").string(), "Not a directory"},
      {(out / "taken.png").string(), "Is a directory"},
  };
  // Each path is granted first, so the error comes from the path or the file system and not from a
  // missing dialog answer.
  for (const auto& [path, error] : cases) {
    choose(path);
    EXPECT_EQ(save(path, edited),
              R"(err:{"message":"failed to write annotated image: )" + error + R"("})");
  }
  if (::geteuid() != 0) {  // the superuser writes into read-only directories too
    fs::create_directories(out / "locked");
    // Read and execute permission remain so that the folder can still be listed by the emptiness
    // check below. Just creating files in it is refused.
    fs::permissions(out / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    choose((out / "locked" / "a.png").string());
    EXPECT_EQ(save((out / "locked" / "a.png").string(), edited),
              R"(err:{"message":"failed to write annotated image: Permission denied"})");
    EXPECT_TRUE(fs::is_empty(out / "locked"));
    fs::permissions(out / "locked", fs::perms::owner_all);
    fs::remove(out / "locked");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // What remains are the two entries made at the start, so none of the failed saves left a
  // temporary file, and none was moved into the directory taken.png either.
  EXPECT_EQ(names, (std::vector<std::string>{"file", "taken.png"}));
  EXPECT_TRUE(fs::is_empty(out / "taken.png"));
}

TEST_F(AnnotateCommands, StoringCommandsNameTheMissingState) {
  // Nothing is registered in this app. The error is a plain JSON string that names the field and
  // the command, unlike the object with a `message` that the commands' own failures give.
  testing::TestApp bare;
  EXPECT_EQ(bare.call("commit_annotated_image", R"({"sourceId":"x","pngBytes":[1]})"),
            R"(err:"state not managed for field `store` on command `commit_annotated_image`")");
  EXPECT_EQ(bare.call("get_annotate_source", R"({"id":"x"})"),
            R"(err:"state not managed for field `store` on command `get_annotate_source`")");
}

}  // namespace
}  // namespace tavik::commands
