/*
 * Runs the paste steps against fakes of the pasteboard, workspace and keyboard, checking both the
 * returned results and what the fakes recorded. The first tests cover trigger names, the
 * permission prompt, bringing the target back and the keystroke. The last two wrap the platform in
 * the sequence recorder, which shares a monitor state with the test: a write reports to that
 * state, and classify then tells the program's own change counts from foreign ones.
 */
#include <gtest/gtest.h>

#include "imaging/image.h"
#include "clipboard/paste_platform.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "platform/lib_image_converter.h"

namespace {

using namespace tavik;
using Kind = paste::PrimitiveError;

// The fakes are shared with the objects under test, so a test changes a fake and the next call
// sees it. platform comes last because it is built from access and primitives. Its callbacks
// capture this, so main_thread is read at call time, and a copied or moved Fixture would leave
// them pointing at the old one.
struct Fixture {
  std::shared_ptr<platform::fake::FakePasteboard> board =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  std::shared_ptr<platform::fake::FakeInput> input = std::make_shared<platform::fake::FakeInput>();
  std::shared_ptr<clipboard::PasteboardAccess> access =
      std::make_shared<clipboard::PasteboardAccess>(board, workspace,
                                                    std::make_shared<platform::LibImageConverter>());
  std::shared_ptr<paste::PastePrimitives> primitives =
      std::make_shared<paste::PastePrimitives>(workspace, input);
  bool main_thread = true;
  int hides = 0;
  clipboard::ClipboardPastePlatform platform{
      access, primitives,
      [this]() -> std::expected<void, clipboard::PasteStepError> {
        ++hides;
        return {};
      },
      [this] { return main_thread; }};
};

TEST(LaunchTrigger, NamesRoundTripCaseSensitively) {
  for (auto t : {paste::LaunchTrigger::Hotkey, paste::LaunchTrigger::CtrlDoubleTap,
                 paste::LaunchTrigger::SingleInstanceSignal, paste::LaunchTrigger::Tray,
                 paste::LaunchTrigger::DevCommand, paste::LaunchTrigger::Shelf}) {
    EXPECT_EQ(paste::parse_launch_trigger(paste::to_string(t)), t);
  }
  EXPECT_EQ(paste::to_string(paste::LaunchTrigger::SingleInstanceSignal), "SingleInstanceSignal");
  // Parsing is exact: the lower-case spelling gives no trigger instead of falling back to Hotkey.
  EXPECT_EQ(paste::parse_launch_trigger("hotkey"), std::nullopt);
}

// With false the answer is no even when input is trusted, and no prompt is raised, so the request
// count is still 0 after the second such call. With true and no trust, the first call prompts and
// the second does not, which leaves 1. A grant made later is still noticed.
TEST(PastePermitted, PromptsAtMostOncePerRun) {
  Fixture f;
  f.input->set_trusted(true);
  EXPECT_FALSE(f.primitives->paste_permitted(false));
  EXPECT_TRUE(f.primitives->paste_permitted(true));
  f.input->set_trusted(false);
  EXPECT_FALSE(f.primitives->paste_permitted(false));
  EXPECT_EQ(f.input->trust_requests(), 0);
  EXPECT_FALSE(f.primitives->paste_permitted(true));
  EXPECT_FALSE(f.primitives->paste_permitted(true));
  EXPECT_EQ(f.input->trust_requests(), 1);
  f.input->set_trusted(true);
  EXPECT_TRUE(f.primitives->paste_permitted(true));
}

TEST(RestoreForeground, TargetsThatCannotBeActivated) {
  Fixture f;
  f.workspace->set_running(300, true);
  f.workspace->set_running(301, true);
  // Started and then ended, unlike 4242, which the fake workspace was never told about.
  f.workspace->set_running(301, false);
  struct Case {
    std::int32_t pid;
    std::optional<Kind> error;
  };
  const std::vector<Case> cases = {
      {0, Kind::TargetUnavailable},
      {-4, Kind::TargetUnavailable},
      {4242, Kind::TargetUnavailable},  // this program
      {301, Kind::TargetUnavailable},   // ended
      {300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    auto restored = f.primitives->restore_foreground_application(c.pid);
    if (c.error) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error(), *c.error);
    } else {
      EXPECT_TRUE(restored);
    }
  }
  // The four refused identifiers left no activation behind; only 300 did.
  EXPECT_EQ(f.workspace->activations(), std::vector<std::int32_t>{300});
  // The process still runs, so this refusal comes from the activation itself and carries a
  // different message from a missing target.
  f.workspace->set_reject_activation(true);
  EXPECT_EQ(paste::message(f.primitives->restore_foreground_application(300).error()),
            "activation request was rejected");
  EXPECT_EQ(paste::message(Kind::TargetUnavailable), "target application is no longer available");
}

// The target carries an unsigned identifier while the workspace takes a signed 32-bit one.
// 2147483648 is one past the signed maximum and 0xffffffff would turn into -1, so both are refused
// as invalid. 0 fits the range and is refused as an unavailable target instead. The first case
// uses the good identifier 300, so the thread alone decides it.
TEST(RestoreForeground, PlatformChecksThreadAndIdentifier) {
  Fixture f;
  f.workspace->set_running(300, true);
  struct Case {
    bool main_thread;
    std::uint32_t pid;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {false, 300, "foreground restore requires the main thread"},
      {true, 2147483648u, "invalid target process ID"},
      {true, 0xffffffffu, "invalid target process ID"},
      {true, 0, "target application is no longer available"},
      {true, 300, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    f.main_thread = c.main_thread;
    auto restored = f.platform.restore_foreground(paste::ForegroundTarget{0, c.pid, 0});
    if (c.error.empty()) {
      ASSERT_TRUE(restored);
      EXPECT_TRUE(restored->attach_thread_input && restored->set_foreground_window);
    } else {
      ASSERT_FALSE(restored);
      // Compares the whole error, so a field set by mistake fails the test as much as a wrong
      // message.
      EXPECT_EQ(restored.error(), (clipboard::PasteStepError{c.error, std::nullopt, false, 0}));
    }
  }
  EXPECT_EQ(f.workspace->activations(), std::vector<std::int32_t>{300});
}

TEST(PasteKeystroke, TwoEventsWithOnlyThePasteModifier) {
  Fixture f;
  f.input->set_trusted(false);
  EXPECT_EQ(paste::message(f.platform.send_paste_keystroke().error()),
            "accessibility permission is not granted; text remains on the clipboard");
  // Without permission not even the key press goes out; half a keystroke could leave a key down in
  // the target.
  EXPECT_TRUE(f.input->posted().empty());

  f.input->set_trusted(true);
  ASSERT_TRUE(f.platform.send_paste_keystroke());
  // Press, then release, both with Control in the event itself, so no separate Control events are
  // posted.
  EXPECT_EQ(f.input->posted(), (std::vector<platform::KeyEvent>{
                                   {platform::Key::V, true, platform::modifier::kControl},
                                   {platform::Key::V, false, platform::modifier::kControl}}));

  f.input->set_post_fails(true);
  EXPECT_EQ(f.platform.send_paste_keystroke().error(), Kind::KeyboardEventFailed);
}

TEST(SequenceRecording, OwnWritesAreRecordedOrCancelled) {
  Fixture f;
  auto dispatcher = std::make_shared<clipboard::NoopClipboardUpdateDispatcher>();
  auto state = std::make_shared<clipboard::ClipboardMonitorState>(dispatcher);
  clipboard::SequenceRecordingPastePlatform recording(f.platform, state);

  auto written = recording.set_clipboard_text({"t", "<p>t</p>", "{\\rtf1 t}"});
  ASSERT_TRUE(written);
  // A finished write stays pending until the monitor gets to its change. The returned value is the
  // change count, which classify recognises as Own.
  EXPECT_TRUE(state->own_write_pending());
  EXPECT_EQ(state->classify(*written), clipboard::ClipboardMonitorState::Change::Own);
  EXPECT_EQ(f.board->read_string(platform::pasteboard_type::kRtf), "{\\rtf1 t}");
  // The concealed flag was left out of this write, so the marker must be absent; the next write
  // sets it as its fourth value.
  EXPECT_FALSE(clipboard::lists_secret_marker(f.board->types()));

  // A concealed write carries the marker, so the monitor drops it even if
  // the suppression had missed it.
  ASSERT_TRUE(recording.set_clipboard_text({"secret", std::nullopt, std::nullopt, true}));
  EXPECT_TRUE(clipboard::lists_secret_marker(f.board->types()));
  EXPECT_EQ(f.board->read_string(platform::pasteboard_type::kPlainText), "secret");
  EXPECT_EQ(state->classify(f.board->change_count()),
            clipboard::ClipboardMonitorState::Change::Own);

  // Refused before the pasteboard was touched: nothing stays pending.
  auto refused = recording.set_clipboard_image_png(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "PNG decode failed");
  EXPECT_FALSE(state->own_write_pending());

  // Failed after touching it: the reported change count is recorded.
  f.board->fail_next_write(true);
  // A real 1x1 image, four bytes for its one pixel, gets past decoding, so the failure comes from
  // the pasteboard write and not from the PNG check as above.
  imaging::RgbaImage pixel{1, 1, {1, 2, 3, 4}};
  auto partial = recording.set_clipboard_image_png(*imaging::encode_png(pixel));
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message, "NSPasteboard write failed");
  // Tells the caller that the clipboard changed although the step failed. Without recording that
  // change, the monitor would take it for a copy by another application.
  EXPECT_TRUE(partial.error().clipboard_written);
  EXPECT_EQ(state->classify(f.board->change_count()),
            clipboard::ClipboardMonitorState::Change::Own);

  // The hide step passes through.
  ASSERT_TRUE(recording.hide_after_selection());
  EXPECT_EQ(f.hides, 1);
}

TEST(SequenceRecording, AWriteThatThrowsLeavesNoWriteUnderWay) {
  // A write that leaves by an exception (say, out of memory) must not leave
  // the monitor holding back every later copy as undecided.
  struct ThrowingPlatform : clipboard::ClipboardPastePlatform {
    using ClipboardPastePlatform::ClipboardPastePlatform;
    std::expected<std::uint32_t, clipboard::PasteStepError> set_clipboard_text(
        const paste::TextContent&) override {
      throw std::bad_alloc();
    }
    std::expected<std::uint32_t, clipboard::PasteStepError> set_clipboard_image_png(
        std::span<const std::uint8_t>) override {
      throw std::runtime_error("encoder failed");
    }
    std::expected<std::uint32_t, clipboard::PasteStepError> set_clipboard_image_forms(
        std::span<const std::uint8_t>, std::span<const std::uint8_t>) override {
      throw std::runtime_error("encoder failed");
    }
  };
  Fixture f;
  // Only the clipboard writes are replaced. The two callbacks are stubs, as the test calls neither
  // the hide step nor the foreground step.
  ThrowingPlatform throwing{f.access, f.primitives,
                            [] { return std::expected<void, clipboard::PasteStepError>(); },
                            [] { return true; }};
  auto state = std::make_shared<clipboard::ClipboardMonitorState>(
      std::make_shared<clipboard::NoopClipboardUpdateDispatcher>());
  clipboard::SequenceRecordingPastePlatform recording(throwing, state);
  // These bytes need not decode, because the overrides throw without reading them.
  const std::vector<std::uint8_t> png{1, 2, 3};
  // One entry for each way of writing to the clipboard. They share one state, so a write left open
  // by one would also spoil the checks of the next.
  const std::vector<std::function<void()>> writes = {
      [&] {
        (void)recording.set_clipboard_text({"t", std::nullopt, std::nullopt});
      },
      [&] { (void)recording.set_clipboard_image_png(png); },
      [&] { (void)recording.set_clipboard_image_forms(png, png); },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    // The overrides throw different types, so any exception will do. It must reach the caller,
    // though, and not be swallowed or turned into a PasteStepError.
    EXPECT_ANY_THROW(writes[i]());
    EXPECT_FALSE(state->own_write_pending());
    // Another application's copy is judged at once.
    f.board->copy({platform::fake::text_form(platform::pasteboard_type::kPlainText, "foreign")});
    // The copy gives the board a new change count that no own write claimed. With a write still
    // under way the monitor could not yet call it Foreign.
    EXPECT_EQ(state->classify(f.board->change_count()),
              clipboard::ClipboardMonitorState::Change::Foreign);
  }
}

}  // namespace
