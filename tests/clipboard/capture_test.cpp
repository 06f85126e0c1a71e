/*
 * Follows a clipboard copy from the fake pasteboard into a real store in a temporary directory.
 * The tests on Capture call the capture function directly on the test's thread and look at the
 * row, the skip reason or the error it gives. The tests on Road put the dispatcher, and in one
 * case the monitor, in front of it, so captures run on another thread and the tests have to wait
 * for them. Settings are changed through the shared config and count from the next capture on.
 * Limits, image files, locking and the order of copies are the main rules under test.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <future>
#include <sstream>

#include "clipboard/capture.h"
#include "clipboard/dispatcher.h"
#include "common/blake3.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "platform/lib_image_converter.h"
#include "store/store_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace tavik;
using namespace std::chrono_literals;
using clipboard::CaptureSkipReason;
using clipboard::ClipboardCaptureError;
using platform::fake::data_form;
using platform::fake::FakeForm;
using platform::fake::text_form;
namespace fs = std::filesystem;
namespace type = platform::pasteboard_type;

// Each call answers one millisecond more than the one before, so rows captured one after the other
// never share a time.
class FixedClock : public clipboard::CaptureClock {
 public:
  std::int64_t now_ms() override { return now++; }
  std::int64_t now = 1'700'000'000'000;
};

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0) {
  imaging::RgbaImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // The sum is cut to a byte, so the pattern runs on: with seed 0, byte 8 is 248 and byte 9 is
    // 279 - 256 = 23. Another seed gives another picture and with it another content hash.
    image.pixels[i] = static_cast<std::uint8_t>(i * 31 + seed);
  }
  return *imaging::encode_png(image);
}

// Pixels that do not compress: the PNG is larger than a pipe holds.
std::vector<std::uint8_t> noise_png(std::uint32_t edge, std::uint32_t seed) {
  imaging::RgbaImage image{edge, edge, std::vector<std::uint8_t>(std::size_t{edge} * edge * 4)};
  for (auto& byte : image.pixels) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // and a repeating pattern would compress.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return *imaging::encode_png(image);
}

// Whether `take` gets through within a few seconds (it is left running when not).
template <class F>
bool gets_through(std::vector<std::future<void>>& running, F take) {
  running.push_back(std::async(std::launch::async, take));
  return running.back().wait_for(5s) == std::future_status::ready;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  return files;
}

// A file that cannot be opened gives an empty string, so comparing the log with "" also holds when
// no log file was ever made.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_));
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::make_shared<store::SharedStore>(std::move(opened->store));
    config::AppConfig settings;
    // A small limit keeps the texts at the border short; settings not named here stay at their
    // defaults.
    settings.max_text_chars = 1000;
    config_ = std::make_shared<config::SharedConfig>(settings);
    access_ = std::make_shared<clipboard::PasteboardAccess>(
        board_, workspace_, std::make_shared<platform::LibImageConverter>());
  }

  // Makes a copy and captures it at once on the calling thread. The change count is read after the
  // copy, so the update names exactly this copy; an older count would make the capture count as
  // overtaken.
  std::expected<clipboard::ClipboardCaptureOutcome, ClipboardCaptureError> capture(
      std::vector<FakeForm> forms, std::optional<std::string> source = "org.example.Editor") {
    board_->copy(std::move(forms));
    return clipboard::capture_update_with_shared_state(*store_, *config_, *access_, clock_,
                                                       {source, board_->change_count()});
  }
  // The stored row of a capture that must have stored one.
  store::ClipboardItem stored(
      const std::expected<clipboard::ClipboardCaptureOutcome, ClipboardCaptureError>& outcome) {
    EXPECT_TRUE(outcome) << outcome.error().message();
    const auto* result = std::get_if<store::UpsertResult>(&*outcome);
    EXPECT_NE(result, nullptr);
    // The row is read back from the store by its id, so the tests see what was saved and not what
    // the capture meant to save.
    auto item = store_->lock()->get_clipboard_item(result->id);
    return item.value().value();
  }
  // Gives no reason both for a failed capture and for a stored one, so comparing the result with a
  // reason fails in either case.
  static std::optional<CaptureSkipReason> skipped(
      const std::expected<clipboard::ClipboardCaptureOutcome, ClipboardCaptureError>& outcome) {
    if (!outcome) return std::nullopt;
    if (auto* reason = std::get_if<CaptureSkipReason>(&*outcome)) return *reason;
    return std::nullopt;
  }
  // The lock is held by a temporary and let go at the end of the statement, so the helpers can be
  // called one after another without blocking each other.
  std::int64_t rows() { return store_->lock()->count_clipboard_items().value(); }
  fs::path images_dir() { return store_->lock()->paths().images_dir; }
  fs::path thumbs_dir() { return store_->lock()->paths().thumbs_dir; }

  // Declared first and so destroyed last: the store closes its files before the folder is removed.
  tavik::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
  std::shared_ptr<platform::fake::FakePasteboard> board_ =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace_ =
      std::make_shared<platform::fake::FakeWorkspace>();
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> config_;
  std::shared_ptr<clipboard::PasteboardAccess> access_;
  FixedClock clock_;
};

// Repeats the piece and not a byte: 1000 times a CJK character is 1000 characters but 3000 bytes
// of UTF-8.
std::string repeat(std::size_t n, std::string_view piece = "a") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(Capture, TextLimitsCountCharacters) {
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  };
  // The limit is 1000 code points. An emoji of four bytes counts as one, so 999 + 1 fits. An "e"
  // with a combining accent counts as two, so 998 + 2 fits and 999 + 2 does not.
  const std::vector<Case> cases = {
      {"exactly the limit", repeat(1000), true},
      {"one past the limit", repeat(1001), false},
      {"non-BMP character counts once", repeat(999) + "\U0001F600", true},
      {"non-BMP one past", repeat(1000) + "\U0001F600", false},
      {"combining mark counts twice", repeat(998) + "e\u0301", true},
      {"combining mark one past", repeat(999) + "e\u0301", false},
      {"CJK at the limit", repeat(1000, "\u65E5"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = capture({text_form(type::kPlainText, c.text)});
    if (c.kept) {
      EXPECT_EQ(stored(outcome).text_content, c.text);
    } else {
      EXPECT_EQ(skipped(outcome), CaptureSkipReason::TextTooLong);
    }
  }
}

TEST_F(Capture, WhiteSpaceOnlyIsSkippedAndSpacesAroundAreKept) {
  // The ideographic space and the no-break space count as white space too, not just the ASCII
  // ones.
  for (std::string blank : {" \n\t \r\n", "\u3000\u00A0 ", ""}) {
    EXPECT_EQ(skipped(capture({text_form(type::kPlainText, blank)})), CaptureSkipReason::EmptyText);
  }
  auto item = stored(capture({text_form(type::kPlainText, "  word \n")}));
  EXPECT_EQ(item.text_content, "  word \n");
  EXPECT_EQ(item.source_app, "org.example.Editor");
  // The three blank copies left no rows behind.
  EXPECT_EQ(rows(), 1);
}

TEST_F(Capture, RichTextBudget) {
  // 1048576 bytes is exactly the default rich-text limit, which the fixture does not change.
  const std::string big = repeat(1048576, "h");
  // The opening group with its space takes 7 bytes and the closing brace 1, so 600000 - 8 filler
  // bytes make 600000 in all.
  const std::string rtf_600k = "{\\rtf1 " + repeat(600000 - 8, "r") + "}";
  struct Case {
    const char* name;
    std::vector<FakeForm> extra;
    bool html_kept;
    bool rtf_kept;
  };
  // HTML and RTF share one budget and are dropped together when their sum is over it: 600000 +
  // 600000 is too much, while 448576 + 600000 is exactly 1048576 and both stay. RTF that is not
  // valid UTF-8 is left out before the sum is judged. The plain text is stored in every case.
  const std::vector<Case> cases = {
      {"HTML at the budget", {text_form(type::kHtml, big)}, true, false},
      {"HTML one past the budget", {text_form(type::kHtml, big + "h")}, false, false},
      {"HTML and RTF together past it",
       {text_form(type::kHtml, repeat(600000, "h")), text_form(type::kRtf, rtf_600k)},
       false,
       false},
      {"HTML and RTF together at it",
       {text_form(type::kHtml, repeat(1048576 - 600000, "h")), text_form(type::kRtf, rtf_600k)},
       true,
       true},
      {"RTF that is not UTF-8 is dropped, HTML judged alone",
       {text_form(type::kHtml, "<b>x</b>"), data_form(type::kRtf, {'{', 0xFF, 0xFE, '}'})},
       true,
       false},
      {"unreadable HTML", {platform::fake::unreadable_form(type::kHtml)}, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case copies a different text, so its row cannot be one that an earlier case stored.
    std::vector<FakeForm> forms = {text_form(type::kPlainText, "text " + std::to_string(n++))};
    forms.insert(forms.end(), c.extra.begin(), c.extra.end());
    auto item = stored(capture(forms));
    EXPECT_EQ(item.html_content.has_value(), c.html_kept);
    EXPECT_EQ(item.rtf_content.has_value(), c.rtf_kept);
  }
}

TEST_F(Capture, ExclusionAndSourceRules) {
  auto before = board_->total_reads();
  // The source is given in capitals, so the match with the excluded apps has to ignore case. The
  // read counter shows that the decision falls before any content is read.
  EXPECT_EQ(skipped(capture({text_form(type::kPlainText, "pw")}, "ORG.KEEPASSXC.KEEPASSXC")),
            CaptureSkipReason::ExcludedApp);
  EXPECT_EQ(board_->total_reads(), before);  // nothing was read

  // Without a source nothing is excluded.
  auto item = stored(capture({text_form(type::kPlainText, "mine")}, std::nullopt));
  EXPECT_EQ(item.source_app, std::nullopt);
}

TEST_F(Capture, WhatThePasteboardOffers) {
  auto png = png_of(4, 3);
  // Text and image together: only the text; blank text skips without the image.
  auto item = stored(capture({text_form(type::kPlainText, "caption"), data_form(type::kPng, png)}));
  EXPECT_EQ(item.kind, store::ClipboardKind::Text);
  EXPECT_EQ(skipped(capture({text_form(type::kPlainText, " "), data_form(type::kPng, png)})),
            CaptureSkipReason::EmptyText);
  // Covers both captures above: where there is text, even blank text, the image is not even read.
  EXPECT_EQ(board_->reads_of(type::kPng), 0);

  // Copied files: their names are no text, the PNG is taken.
  auto files =
      stored(capture({text_form(type::kFileUrl, "file:///tmp/a.png"),
                      text_form(type::kPlainText, "/tmp/a.png"), data_form(type::kPng, png)}));
  EXPECT_EQ(files.kind, store::ClipboardKind::Image);

  // Text that is not all UTF-8 is kept, each invalid sequence as U+FFFD, and
  // its hash is the stored text's.
  auto mended = stored(capture({text_form(type::kPlainText, "one \xff byte")}));
  EXPECT_EQ(mended.text_content, "one \xef\xbf\xbd byte");
  EXPECT_EQ(mended.content_hash, content_hash(std::string_view("one \xef\xbf\xbd byte")));

  struct Case {
    const char* name;
    std::vector<FakeForm> forms;
    CaptureSkipReason reason;
  };
  auto good = png_of(64, 64);
  // Half of the file keeps the signature and the header but loses part of the pixel data and the
  // end.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  auto huge = good;  // header claiming 100000 x 100000 pixels
  {
    // Writes the number with its highest byte first, as PNG does: 100000 becomes 00 01 86 A0.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The signature takes 8 bytes and the header chunk's length and type 8 more, so the width is
    // at 16 and the height at 20. Five more header bytes follow, and then the checksum at 29.
    put32(16, 100000);
    put32(20, 100000);
    put32(29, 0);  // checksum left wrong too: rejected either way
  }
  // A PNG that was read but does not decode is reported as unreadable. A form that cannot be read,
  // or a TIFF that cannot be converted, leaves nothing to capture. The concealed mark outweighs
  // the text beside it.
  const std::vector<Case> cases = {
      {"nothing", {}, CaptureSkipReason::NothingCapturable},
      {"only HTML", {text_form(type::kHtml, "<p>x</p>")}, CaptureSkipReason::NothingCapturable},
      {"PNG that is not PNG",
       {text_form(type::kPng, "GIF89a....")},
       CaptureSkipReason::UnreadableImage},
      {"truncated PNG", {data_form(type::kPng, truncated)}, CaptureSkipReason::UnreadableImage},
      {"PNG claiming 100000 x 100000",
       {data_form(type::kPng, huge)},
       CaptureSkipReason::UnreadableImage},
      {"TIFF garbage",
       {data_form(type::kTiff, {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF})},
       CaptureSkipReason::NothingCapturable},
      {"unreadable PNG",
       {platform::fake::unreadable_form(type::kPng)},
       CaptureSkipReason::NothingCapturable},
      {"concealed",
       {text_form(type::kPlainText, "x"), text_form(type::kConcealed, "")},
       CaptureSkipReason::NothingCapturable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skipped(capture(c.forms)), c.reason);
  }
}

TEST_F(Capture, ReadsComeBeforeAnyLockAndListTheFormsOnce) {
  // Each read checks that the store and the settings are free meanwhile (a
  // save of the settings or a search would not wait for the owner).
  std::vector<std::thread> probes;
  std::vector<std::shared_ptr<std::atomic<bool>>> free_during_read;
  // The hook runs in the middle of a read. It starts a thread that takes the settings for writing
  // and then the store, and waits up to about a second for it. If the capture held either lock
  // while reading, the thread could not get through in that time and its flag would stay false.
  board_->set_read_hook([&](std::string_view) {
    // Shared between the hook and the thread, as the thread may still set it after the hook has
    // given up waiting and returned.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    free_during_read.push_back(taken);
    probes.emplace_back([this, taken] {
      auto settings = config_->write();
      auto store = store_->lock();
      *taken = true;
    });
    for (int i = 0; i < 1000 && !*taken; ++i) std::this_thread::sleep_for(1ms);
  });
  int listings = board_->listings();
  auto item = stored(capture({text_form(type::kPlainText, "t"), text_form(type::kHtml, "<b>t</b>"),
                              text_form(type::kRtf, "{\\rtf1 t}")}));
  // The hook refers to local variables of this test, so it must not stay on the board after they
  // are gone.
  board_->set_read_hook({});
  // A std::thread that is destroyed without a join ends the program; once joined, the list of
  // flags can be read as well.
  for (auto& probe : probes) probe.join();
  // The forms on offer are listed once for the whole capture, and each of the three forms is read
  // once.
  EXPECT_EQ(board_->listings() - listings, 1);
  ASSERT_EQ(free_during_read.size(), 3u);
  for (const auto& taken : free_during_read) EXPECT_TRUE(*taken);
  EXPECT_EQ(item.html_content, "<b>t</b>");
}

TEST_F(Capture, ReadsStopAtTheirCeilingsFromTheSettings) {
  // Each write guard is a temporary, so the settings are free again before the next capture reads
  // them.
  config_->write()->max_rich_text_bytes = 100;
  config_->write()->max_single_image_bytes = 64;
  struct Case {
    const char* name;
    std::vector<FakeForm> forms;
    std::optional<CaptureSkipReason> skip;  // or stored
    bool html_kept = false;
  };
  // A read is cut off by bytes before characters are counted: 1000 characters of at most four
  // bytes are 4000 bytes, so a text of 4001 cannot fit. Rich text over the limit costs only the
  // rich forms and the plain text is still stored, while an image over its limit skips the
  // capture.
  const std::vector<Case> cases = {
      {"text past four bytes a character",
       {text_form(type::kPlainText, repeat(4001))},
       CaptureSkipReason::TextTooLong},
      {"HTML past the rich-text limit",
       {text_form(type::kPlainText, "kept"), text_form(type::kHtml, repeat(101))},
       std::nullopt,
       false},
      {"RTF past the rich-text limit drops both",
       {text_form(type::kPlainText, "kept too"), text_form(type::kHtml, "<i>h</i>"),
        text_form(type::kRtf, repeat(101))},
       std::nullopt,
       false},
      {"HTML within it",
       {text_form(type::kPlainText, "rich"), text_form(type::kHtml, "<b>r</b>")},
       std::nullopt,
       true},
      {"image past the image limit",
       {data_form(type::kPng, png_of(64, 64))},
       CaptureSkipReason::ImageTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = capture(c.forms);
    if (c.skip) {
      EXPECT_EQ(skipped(outcome), c.skip);
      continue;
    }
    EXPECT_EQ(stored(outcome).html_content.has_value(), c.html_kept);
  }
  // A reading told to stop skips the capture.
  std::atomic<bool> stop{true};
  board_->copy({text_form(type::kPlainText, "never read")});
  auto stopped = clipboard::capture_update_with_shared_state(
      *store_, *config_, *access_, clock_, {std::nullopt, board_->change_count()}, &stop);
  EXPECT_EQ(skipped(stopped), CaptureSkipReason::Cancelled);
}

TEST_F(Capture, UnreadableTextFailsWithTheType) {
  auto outcome = capture({platform::fake::unreadable_form(type::kPlainText)});
  ASSERT_FALSE(outcome);
  // Plain text that is offered but cannot be read is an error and not a skip, unlike unreadable
  // HTML, which is dropped while the text is kept.
  EXPECT_EQ(outcome.error().kind(), ClipboardCaptureError::Kind::Clipboard);
  EXPECT_EQ(outcome.error().message(), "clipboard format unavailable: public.utf8-plain-text");
  EXPECT_FALSE(outcome.error().is_image_save_failure());
}

TEST_F(Capture, ImageFilesAndDeduplication) {
  auto png = png_of(640, 480);
  // The same pixels in another format. Copied as TIFF first and as PNG later, they have to end in
  // one row.
  auto tiff = *imaging::encode_tiff(*imaging::decode_png(png));
  auto first = capture({data_form(type::kTiff, tiff)});
  auto item = stored(first);
  EXPECT_TRUE(std::get<store::UpsertResult>(*first).inserted);
  EXPECT_EQ(item.width, 640u);
  EXPECT_EQ(item.height, 480u);
  auto normalized = clipboard::normalize_png_bytes(png).value();
  // The hash is taken over the normalised PNG and not over the bytes that were offered; this is
  // what makes the two formats meet in one row.
  EXPECT_EQ(item.content_hash, content_hash(std::span<const std::uint8_t>(normalized.bytes)));
  auto image = images_dir() / (item.content_hash + ".png");
  auto thumb = thumbs_dir() / (item.content_hash + ".webp");
  EXPECT_EQ(item.image_path, image.string());
  EXPECT_EQ(item.thumbnail_path, thumb.string());
  auto written = slurp(image);
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), normalized.bytes);
  auto webp = slurp(thumb);
  int width = 0, height = 0;
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width,
                          &height));
  // The longer edge goes from 640 to 320, and the height follows from 480 to 240.
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_FALSE(fs::exists(images_dir() / (item.content_hash + ".tmp")));

  // The same picture as PNG: one row, refreshed, files not written again
  // (a row whose files went missing is not repaired).
  fs::remove(image);
  fs::remove(thumb);
  auto second = capture({data_form(type::kPng, png)});
  auto again = stored(second);
  EXPECT_FALSE(std::get<store::UpsertResult>(*second).inserted);
  EXPECT_EQ(again.id, item.id);
  // The second copy counts as a use of the row that is already there.
  EXPECT_EQ(again.used_count, item.used_count + 1);
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(rows(), 1);
}

TEST_F(Capture, SingleImageLimitIsTheNormalisedSize) {
  auto png = png_of(50, 40);
  // The limit applies to the PNG as it would be stored, so the size is worked out the same way
  // first. It includes the limit itself: one byte less refuses the image, the exact size lets it
  // in.
  auto size = clipboard::normalize_png_bytes(png).value().bytes.size();
  config_->write()->max_single_image_bytes = size - 1;
  EXPECT_EQ(skipped(capture({data_form(type::kPng, png)})), CaptureSkipReason::ImageTooLarge);
  config_->write()->max_single_image_bytes = size;
  EXPECT_EQ(stored(capture({data_form(type::kPng, png)})).byte_size, size);
}

TEST_F(Capture, RetentionRunsAfterEachCapture) {
  config_->write()->max_text_items = 2;
  // The limit is kept by each capture itself: the third text goes in and the count is back at two,
  // without a separate cleanup call.
  for (auto text : {"one", "two", "three"}) stored(capture({text_form(type::kPlainText, text)}));
  EXPECT_EQ(rows(), 2);
}

TEST_F(Capture, ImageWriteFailuresNameTheirFiles) {
  auto png = png_of(30, 20);
  // The files are named after the hash of the normalised PNG, so the test can put its obstacles in
  // their places before the capture runs.
  auto hash = content_hash(
      std::span<const std::uint8_t>(clipboard::normalize_png_bytes(png).value().bytes));

  // A directory where the thumbnail's temporary file goes: the write fails,
  // no row, and the full image written before it goes too.
  fs::create_directories(thumbs_dir() / (hash + ".tmp"));
  auto failed = capture({data_form(type::kPng, png)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClipboardCaptureError::Kind::Write);
  EXPECT_TRUE(failed.error().is_image_save_failure());
  EXPECT_TRUE(failed.error().message().starts_with(
      "failed to write image file " + (thumbs_dir() / (hash + ".tmp")).string() + ": "));
  EXPECT_FALSE(fs::exists(images_dir() / (hash + ".png")));
  EXPECT_EQ(rows(), 0);
  // Clears the first obstacle, so that the next capture gets past the thumbnail and meets the
  // second one.
  fs::remove_all(thumbs_dir() / (hash + ".tmp"));

  // A non-empty directory in the image's place: the rename fails.
  fs::remove(images_dir() / (hash + ".png"));
  // A file cannot be renamed over a directory. The temporary file is therefore written without
  // trouble, and the error names both paths.
  fs::create_directories(images_dir() / (hash + ".png") / "x");
  auto replaced = capture({data_form(type::kPng, png)});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind(), ClipboardCaptureError::Kind::Replace);
  EXPECT_EQ(replaced.error().message().rfind(
                "failed to replace image file " + (images_dir() / (hash + ".tmp")).string() +
                    " with " + (images_dir() / (hash + ".png")).string(),
                0),
            0u);
  // The whole folder goes, so that a plain file can take its name below. Creating the folder then
  // fails, which is reported as an error of the store and not of the image write.
  fs::remove_all(images_dir());

  // A file where the images directory should be.
  std::ofstream(images_dir()) << "x";
  auto no_dir = capture({data_form(type::kPng, png)});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().kind(), ClipboardCaptureError::Kind::Store);
  EXPECT_TRUE(no_dir.error().message().starts_with("failed to create data directory " +
                                                   images_dir().string()));
}

TEST_F(Capture, ImageFilesAreWrittenWithNoLockHeld) {
  // The PNG's file stalls in its write: meanwhile a search takes the store
  // and a save of the settings takes them for writing.
  auto png = noise_png(200, 7);
  auto hash = content_hash(
      std::span<const std::uint8_t>(clipboard::normalize_png_bytes(png).value().bytes));
  // Put in the place of the PNG's temporary file, so the capture stops in that write until the
  // test releases it.
  tavik::testing::StalledWrite stalled(images_dir() / (hash + ".tmp"));
  board_->copy({data_form(type::kPng, png)});
  auto capturing = std::async(std::launch::async, [&] {
    return clipboard::capture_update_with_shared_state(*store_, *config_, *access_, clock_,
                                                       {std::nullopt, board_->change_count()});
  });
  // The probes mean something only once the capture is stuck in its write; started earlier, they
  // could get through before it came to the files.
  ASSERT_TRUE(stalled.writer_waiting());
  std::vector<std::future<void>> probes;
  EXPECT_TRUE(gets_through(probes, [&] { (void)store_->lock()->search_history("", {}, 10); }))
      << "a search waited for the image's files";
  EXPECT_TRUE(gets_through(probes, [&] { (void)config_->write(); }))
      << "a settings save waited for the image's files";
  // The capture has to be let go before its result is asked for, or get() would never return.
  stalled.release();
  auto outcome = capturing.get();
  // Destroying the futures waits for their tasks, so no probe still uses the store when the test
  // goes on.
  probes.clear();
  // A FIFO cannot be flushed: the write fails, and nothing is kept of it.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ClipboardCaptureError::Kind::Write);
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(fs::exists(images_dir() / (hash + ".png")));
}

TEST_F(Capture, WriteFailureInADirectoryThatIsNotUtf8PrintsValidText) {
  // The annotate commands hand the message to the front end as JSON text.
  const fs::path odd = dir_ / "bad\xFFname";
  // A directory under the name of the temporary file makes the write fail, so that there is a
  // message to look at.
  fs::create_directories(odd / "picture.tmp");
  const std::uint8_t bytes[] = {1, 2, 3};
  auto written = clipboard::atomic_write(odd / "picture.png", bytes);
  ASSERT_FALSE(written);
  // The single byte FF is not valid UTF-8 and appears in the message as U+FFFD, the three bytes EF
  // BF BD.
  EXPECT_TRUE(written.error().message().starts_with(
      "failed to write image file " + (dir_ / "bad\xEF\xBF\xBDname" / "picture.tmp").string() +
      ": "))
      << written.error().message();
}

TEST(Thumbnail, Sizes) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // The longer edge always becomes 320, also when that enlarges the picture: 100 x 50 gives 320 x
  // 160. The other edge keeps the proportion but never falls below 1: 1000 x 10 gives 3.2 and so
  // 3, while 100000 x 1 would give 0.0032 and is raised to 1.
  for (auto c : std::vector<Case>{{640, 480, 320, 240},
                                  {100, 50, 320, 160},
                                  {1000, 10, 320, 3},
                                  {1, 1000, 1, 320},
                                  {320, 320, 320, 320},
                                  {3840, 2160, 320, 180},
                                  {100000, 1, 320, 1}}) {
    EXPECT_EQ(clipboard::thumbnail_size(c.w, c.h), std::pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

// The system time, moved on by at least a millisecond at each capture, so
// that two captures within one millisecond still come in their order.
class RisingSystemClock : public clipboard::CaptureClock {
 public:
  std::int64_t now_ms() override {
    // If the last answer was 500 and the system still says 500, this gives 501. A system clock
    // that is set back cannot make the times fall either.
    last_ = std::max(last_ + 1, system_.now_ms());
    return last_;
  }

 private:
  clipboard::SystemCaptureClock system_;
  std::int64_t last_ = 0;
};

// The capture road end to end: monitor, dispatcher, capture thread, store.
class Road : public Capture {
 protected:
  void SetUp() override {
    // The base comes first, as it opens the store and builds the settings and the pasteboard
    // access that the dispatcher is given.
    Capture::SetUp();
    logger_ = recovery::LocalLogger(recovery::local_log_path(dir_));
    on_stored_ = std::make_shared<std::function<void()>>([this] { ++stored_events_; });
  }
  // With the defaults the dispatcher starts real threads and has its usual time limits; tests pass
  // a starter that fails, or shorter limits.
  std::shared_ptr<clipboard::ClipboardCaptureUpdateDispatcher> dispatcher(
      clipboard::ClipboardCaptureUpdateDispatcher::ThreadStarter starter = {},
      clipboard::CaptureBounds bounds = {}) {
    return std::make_shared<clipboard::ClipboardCaptureUpdateDispatcher>(
        logger_, store_, config_, access_, std::make_shared<RisingSystemClock>(), on_stored_,
        std::move(starter), bounds);
  }
  // Another copy, handed to the dispatcher as the monitor would.
  void copy_and_dispatch(clipboard::ClipboardCaptureUpdateDispatcher& captures,
                         std::vector<FakeForm> forms) {
    board_->copy(std::move(forms));
    captures.dispatch({std::nullopt, board_->change_count()});
  }
  // Waits (a few seconds at most) until the pasteboard was read `reads` times.
  bool read_times(int reads) {
    // 2000 rounds of at least 1 ms each, so about 2 s or more. The count covers the board's whole
    // life, so a test that shares the board between cases has to add to the count it began with.
    for (int i = 0; i < 2000 && board_->total_reads() < reads; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    return board_->total_reads() >= reads;
  }
  fs::path database() { return store_->lock()->paths().database_path; }
  std::string log() { return slurp(recovery::local_log_path(dir_)); }

  std::optional<recovery::LocalLogger> logger_;
  std::shared_ptr<std::function<void()>> on_stored_;
  // Counted up from the capture thread while the test's thread reads it, hence atomic.
  std::atomic<int> stored_events_{0};
};

TEST_F(Road, CopiesAreStoredAndOwnWritesAreNot) {
  // What is on the clipboard before the monitor starts is not a new copy and must not become a
  // row.
  board_->copy({text_form(type::kPlainText, "before start")});
  auto captures = dispatcher();
  auto monitor = clipboard::ClipboardMonitor::spawn(captures, access_, 1h);
  ASSERT_TRUE(monitor);

  // Waits for the rows and then until the dispatcher is idle, so a capture that should not have
  // stored anything would show up as a row too many.
  auto wait_rows = [&](std::int64_t n) {
    for (int i = 0; i < 5000 && rows() < n; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(captures->wait_until_idle(5s));
    return rows();
  };
  workspace_->set_frontmost(platform::FrontmostApp{99, "org.example.Editor"});
  board_->copy({text_form(type::kPlainText, "copied")});
  EXPECT_EQ(wait_rows(1), 1);
  EXPECT_EQ(stored_events_, 1);

  // The program's own paste write, armed and recorded as the paste does it.
  auto& state = *monitor->state();
  // Armed before the write and given its change count after it, so the monitor can tell the
  // program's own write from a copy by the user.
  state.arm();
  state.record(access_->write_clipboard_text_rich("pasted", std::nullopt, std::nullopt).value());
  // The next copy waits until the monitor has dealt with the own write; otherwise that write could
  // be replaced on the clipboard before the monitor ever saw it.
  for (int i = 0; i < 5000 && state.own_write_pending(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  board_->copy({text_form(type::kPlainText, "secret"), text_form(type::kTransient, "")});
  board_->copy({text_form(type::kPlainText, "next")});
  EXPECT_EQ(wait_rows(2), 2);
  auto items = store_->lock()->search_history("", std::nullopt, 10).value();
  // Neither the program's own "pasted" nor the text marked as transient is among the rows.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text_content, "next");
  EXPECT_EQ(items[1].text_content, "copied");
  EXPECT_EQ(log(), "");
}

TEST_F(Road, FailuresAreLoggedAndPrinted) {
  auto captures = dispatcher();
  struct Case {
    std::vector<FakeForm> forms;
    std::string line;
  };
  auto png = png_of(8, 8);
  auto hash = content_hash(
      std::span<const std::uint8_t>(clipboard::normalize_png_bytes(png).value().bytes));
  // Blocks the thumbnail's temporary file, so the second case fails while saving an image and gets
  // the log line meant for that.
  fs::create_directories(thumbs_dir() / (hash + ".tmp"));
  const std::vector<Case> cases = {
      {{platform::fake::unreadable_form(type::kPlainText)},
       "[ERROR] clipboard capture failed without crashing; clipboard format unavailable: "
       "public.utf8-plain-text"},
      {{data_form(type::kPng, png)},
       "[ERROR] image save failed without crashing; failed to write image file " +
           (thumbs_dir() / (hash + ".tmp")).string()},
  };
  for (const auto& c : cases) {
    board_->copy(c.forms);
    ::testing::internal::CaptureStderr();
    captures->dispatch({std::nullopt, board_->change_count()});
    // The message is printed on the capture thread, so the test waits for it to finish before it
    // ends the capture of standard error.
    ASSERT_TRUE(captures->wait_until_idle(5s));
    auto printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log().find(c.line), std::string::npos) << log();
    EXPECT_TRUE(printed.starts_with("Clipboard capture failed: ")) << printed;
    EXPECT_TRUE(printed.ends_with("\n"));
  }
  EXPECT_EQ(stored_events_, 0);
}

TEST_F(Road, CaptureThreadThatCannotStartIsReported) {
  // Throws what std::thread throws when the system has no thread to give.
  auto captures = dispatcher([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  board_->copy({text_form(type::kPlainText, "lost")});
  ::testing::internal::CaptureStderr();
  captures->dispatch({std::nullopt, board_->change_count()});
  auto printed = ::testing::internal::GetCapturedStderr();
  // The failed start must not leave a capture counted as running, or waiting for idle would run
  // into its time limit.
  EXPECT_TRUE(captures->wait_until_idle(1s));
  EXPECT_TRUE(printed.starts_with("Clipboard capture failed: capture thread could not start: "))
      << printed;
  EXPECT_NE(log().find("clipboard capture failed without crashing; capture thread could not start"),
            std::string::npos);
  EXPECT_EQ(rows(), 0);
}

TEST_F(Road, ACaptureOvertakenByTheNextCopyIsSkipped) {
  auto captures = dispatcher();
  board_->copy({text_form(type::kPlainText, "first")});
  // Taken between the two copies, so it names a change that is out of date by the time it is
  // dispatched.
  auto first_seen = board_->change_count();
  board_->copy({text_form(type::kPlainText, "second")});
  // The first change's capture comes after the second copy: the second
  // change's capture stores what the clipboard holds, once.
  captures->dispatch({std::nullopt, first_seen});
  captures->dispatch({std::nullopt, board_->change_count()});
  ASSERT_TRUE(captures->wait_until_idle(5s));
  auto items = store_->lock()->search_history("", std::nullopt, 10).value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text_content, "second");
  // Had both changes stored the text, the second would have counted as a use of the first one's
  // row.
  EXPECT_EQ(items[0].used_count, 0u);
  EXPECT_EQ(stored_events_, 1);

  // A copy landing while a capture reads: that capture stores nothing, the
  // next one stores the new copy.
  bool copied_meanwhile = false;
  board_->set_read_hook([&](std::string_view) {
    // The hook copies only at the first read. Otherwise the later capture of "third" would be
    // overtaken by yet another copy and never be stored.
    if (std::exchange(copied_meanwhile, true)) return;
    board_->copy({text_form(type::kPlainText, "third")});
  });
  board_->copy({text_form(type::kPlainText, "lost in the read")});
  auto outcome = clipboard::capture_update_with_shared_state(
      *store_, *config_, *access_, clock_, {std::nullopt, board_->change_count()});
  // Cleared before the dispatcher runs again, as the hook refers to a local variable and would be
  // called from the capture thread.
  board_->set_read_hook({});
  // What the read gave belongs to the copy that came during it.
  EXPECT_EQ(skipped(outcome), CaptureSkipReason::Superseded);
  captures->dispatch({std::nullopt, board_->change_count()});
  ASSERT_TRUE(captures->wait_until_idle(5s));
  items = store_->lock()->search_history("", std::nullopt, 10).value();
  // "second" and "third" are there; the text whose reading was overtaken left no row.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text_content, "third");
}

TEST_F(Road, CopiesMadeWhileTheDatabaseIsHeldAreReadAtOnceAndAllStored) {
  // Another program holds the database past SQLite's own wait; meanwhile an
  // image and two texts are copied, each while its owner still has the
  // clipboard, the next copy coming once it was read (or 2 s after).
  auto captures = dispatcher();
  // The capture threads can read the clipboard but cannot write rows until this is released.
  auto held = std::make_unique<tavik::testing::HeldDatabase>(database());
  auto png = png_of(40, 30, 3);
  copy_and_dispatch(*captures, {data_form(type::kPng, png)});
  // Each copy replaces the one before on the clipboard, so the test goes on only when the current
  // one has been read. If reading waited for the database, the counts of 2 and 3 below would not
  // be reached.
  ASSERT_TRUE(read_times(1));
  copy_and_dispatch(*captures, {text_form(type::kPlainText, "first")});
  EXPECT_TRUE(read_times(2)) << "the text was not read while the image waited";
  copy_and_dispatch(*captures, {text_form(type::kPlainText, "second")});
  EXPECT_TRUE(read_times(3));
  // Shows that the three captures are really waiting: all are read and none is stored yet.
  EXPECT_EQ(rows(), 0);
  held->release();
  ASSERT_TRUE(captures->wait_until_idle(10s));

  auto items = store_->lock()->search_history("", std::nullopt, 10).value();
  ASSERT_EQ(items.size(), 3u);
  // The newest first: in the order they were copied.
  EXPECT_EQ(items[0].text_content, "second");
  EXPECT_EQ(items[1].text_content, "first");
  EXPECT_EQ(items[2].kind, store::ClipboardKind::Image);
  auto image = store_->lock()->image_file(items[2]);
  ASSERT_TRUE(image);
  EXPECT_TRUE(fs::exists(*image));
  EXPECT_EQ(stored_events_, 3);
  EXPECT_EQ(log(), "");
}

// The image files are written before the row, so a row that fails in the end has to take its files
// with it. The cases fail the row in three ways: the wait for the database runs out, the program
// stops during that wait, or SQLite refuses the insert.
TEST_F(Road, AnImageThatIsFinallyNotStoredLeavesNoFiles) {
  struct Case {
    const char* name;
    const char* refusal;  // SQL that makes the row's write fail, or none
    bool hold = false;    // the database stays held by another program
    bool stop = false;    // the program stops while the capture waits
    clipboard::CaptureBounds bounds;
    std::string logged;
  };
  // The limits are cut to 300 ms, so that the cases with a held database fail soon and within the
  // 10 s the test waits.
  const Case cases[] = {
      {"held past the capture's wait",
       nullptr,
       true,
       false,
       {.busy_window = 300ms},
       "database is locked"},
      {"held while the program stops",
       nullptr,
       true,
       true,
       {.stop_drain = 300ms},
       "database is locked"},
      {"the row refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_items "
       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;",
       false,
       false,
       {},
       "refused by the test"},
  };
  // Raised before each use, so every case copies a different picture under a different hash.
  std::uint8_t shade = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto captures = dispatcher({}, c.bounds);
    if (c.refusal) {
      ASSERT_TRUE(store_->lock()->connection().execute_batch(c.refusal));
    }
    std::optional<tavik::testing::HeldDatabase> held;
    if (c.hold) held.emplace(database());
    ::testing::internal::CaptureStderr();
    // The board is shared by all cases, so its reads are counted from here.
    const int reads = board_->total_reads();
    copy_and_dispatch(*captures, {data_form(type::kPng, png_of(30, 20, ++shade))});
    if (c.stop) {
      // The stop has to come after the image was read; before that there would be no capture
      // waiting for the database.
      ASSERT_TRUE(read_times(reads + 1));
      captures->stop();
    }
    ASSERT_TRUE(captures->wait_until_idle(10s));
    auto printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_NE(printed.find("Clipboard capture failed: "), std::string::npos) << printed;
    // The database is given back before the checks and before the next case; for the case that
    // holds nothing this does nothing.
    held.reset();
    EXPECT_EQ(rows(), 0);
    // Both folders have to be empty: no image, no thumbnail and no temporary file.
    EXPECT_EQ(files_in(images_dir()), std::vector<fs::path>{});
    EXPECT_EQ(files_in(thumbs_dir()), std::vector<fs::path>{});
    if (c.refusal) {
      // The trigger is part of the shared database and would refuse every later insert.
      ASSERT_TRUE(store_->lock()->connection().execute_batch("DROP TRIGGER refuse"));
    }
  }
}

}  // namespace
