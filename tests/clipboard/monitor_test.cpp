#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "clipboard/monitor.h"
#include "imaging/image.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "platform/lib_image_converter.h"

namespace {

using namespace tavik;
using namespace std::chrono_literals;
using clipboard::ClipboardUpdate;
using platform::fake::text_form;
namespace type = platform::pasteboard_type;

class RecordingDispatcher : public clipboard::ClipboardUpdateDispatcher {
 public:
  void dispatch(ClipboardUpdate update) override {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
    changed_.notify_all();
  }
  // Waits (bounded) until at least `count` updates arrived.
  std::vector<ClipboardUpdate> wait_for(std::size_t count,
                                        std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return updates_.size() >= count; });
    return updates_;
  }
  std::vector<ClipboardUpdate> updates() {
    std::lock_guard lock(mutex_);
    return updates_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ClipboardUpdate> updates_;
};

// Polls a condition every millisecond for at most twenty seconds.
template <typename Predicate>
bool eventually(Predicate predicate) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A pasteboard whose change count the monitor's thread reads only through a
// gate: a test closes it, waits until the monitor stands at it, changes the
// pasteboard, and so knows that the monitor's next look sees all of it.
class GatedPasteboard : public platform::fake::FakePasteboard {
 public:
  std::uint32_t change_count() override {
    if (std::this_thread::get_id() != tester_) {
      std::unique_lock lock(mutex_);
      ++looks_;
      moved_.notify_all();
      // Bounded, so that a failed test never leaves the monitor's thread
      // waiting when it is joined.
      moved_.wait_for(lock, 20s, [&] { return open_; });
    }
    return FakePasteboard::change_count();
  }
  // Closes the gate and waits until the monitor stands at it.
  bool hold() {
    std::unique_lock lock(mutex_);
    open_ = false;
    const int before = looks_;
    return moved_.wait_for(lock, 20s, [&] { return looks_ > before; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    moved_.notify_all();
  }
  // Waits until the monitor has begun `more` looks past the count now.
  bool looks_again(int more) {
    std::unique_lock lock(mutex_);
    const int target = looks_ + more;
    return moved_.wait_for(lock, 20s, [&] { return looks_ >= target; });
  }

 private:
  const std::thread::id tester_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable moved_;
  bool open_ = true;
  int looks_ = 0;
};

struct Fixture {
  std::shared_ptr<platform::fake::FakePasteboard> board =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  std::shared_ptr<clipboard::PasteboardAccess> access =
      std::make_shared<clipboard::PasteboardAccess>(
          board, workspace, std::make_shared<platform::LibImageConverter>());
  std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
  clipboard::ClipboardMonitorState state{dispatcher};

  // An own write as the paste commands make it (armed before it).
  std::uint32_t own_write() {
    auto count = access->write_clipboard_text_rich("own", std::nullopt, std::nullopt);
    return count.value();
  }
  // One look of the monitor thread: a change that cannot be judged yet waits
  // for the next look, unless a newer change replaces it.
  void poll() {
    std::uint32_t count = board->change_count();
    if (count != last_seen) pending = last_seen = count;
    if (pending && clipboard::handle_clipboard_update(state, *access, *pending)) pending.reset();
  }
  std::uint32_t last_seen = board->change_count();
  std::optional<std::uint32_t> pending;
};

// The own-write protocol in every order the monitor and the writer can meet:
// exactly the changes the program's writes produced are skipped.
TEST(OwnWriteSuppression, EveryInterleavingSkipsExactlyTheOwnChange) {
  enum Step { Arm, Write, Record, Cancel, Poll, UserCopy };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t dispatched;
  };
  const std::vector<Case> cases = {
      {"poll after record", {Arm, Write, Record, Poll}, 0},
      {"poll before record", {Arm, Write, Poll, Record, Poll}, 0},
      {"next user copy after a late record", {Arm, Write, Poll, Record, Poll, UserCopy, Poll}, 1},
      {"next user copy after record", {Arm, Write, Record, Poll, UserCopy, Poll}, 1},
      {"user copy after the own write, before its record", {Arm, Write, UserCopy, Record, Poll}, 1},
      {"user copy between arming and the write, seen before the write",
       {Arm, UserCopy, Poll, Write, Record, Poll, UserCopy, Poll},
       1},
      {"user copy between arming and the write, seen after the record",
       {Arm, UserCopy, Write, Record, Poll, UserCopy, Poll},
       1},
      {"two own writes between polls",
       {Arm, Write, Record, Arm, Write, Record, Poll, UserCopy, Poll},
       1},
      {"cancelled write", {Arm, Cancel, UserCopy, Poll}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::uint32_t written = 0;
    std::vector<std::uint32_t> own;
    for (auto step : c.steps) {
      switch (step) {
        case Arm:
          f.state.arm();
          break;
        case Write:
          written = f.own_write();
          own.push_back(written);
          break;
        case Record:
          f.state.record(written);
          break;
        case Cancel:
          f.state.cancel();
          break;
        case Poll:
          f.poll();
          break;
        case UserCopy:
          f.board->copy({text_form(type::kPlainText, "user")});
          break;
      }
    }
    auto updates = f.dispatcher->updates();
    EXPECT_EQ(updates.size(), c.dispatched);
    for (const auto& update : updates) {
      EXPECT_EQ(std::count(own.begin(), own.end(), update.sequence_number), 0)
          << "an own write was dispatched";
    }
    EXPECT_FALSE(f.state.own_write_pending());
  }
}

TEST(MonitorFilter, MarkersSourceAndSelf) {
  Fixture f;
  f.workspace->set_frontmost(platform::FrontmostApp{10, "org.example.Editor"});
  f.board->copy(
      {text_form(type::kPlainText, "a"), text_form("ORG.NSPASTEBOARD.CONCEALEDTYPE", "")});
  f.poll();
  EXPECT_TRUE(f.dispatcher->updates().empty());

  f.board->copy({text_form(type::kPlainText, "b")});
  f.poll();
  f.workspace->set_frontmost(platform::FrontmostApp{4242, "APP.Tavik"});
  f.board->copy({text_form(type::kPlainText, "c")});
  f.poll();
  f.workspace->set_frontmost(std::nullopt);
  f.board->copy({text_form(type::kPlainText, "d")});
  f.poll();
  auto updates = f.dispatcher->updates();
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0], (ClipboardUpdate{"org.example.Editor", f.board->change_count() - 2}));
  EXPECT_EQ(updates[1].source_app, std::nullopt);  // our own window
  EXPECT_EQ(updates[2].source_app, std::nullopt);  // nothing in front
}

TEST(MonitorThread, StartupContentIsNotCapturedAndSignalsWakeEarly) {
  Fixture f;
  f.board->copy({text_form(type::kPlainText, "there before")});
  // A poll interval far longer than the test: only the change signal can
  // make the monitor look.
  auto monitor = clipboard::ClipboardMonitor::spawn(f.dispatcher, f.access, 1h);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(f.board->subscriber_count(), 1u);

  f.board->signal();  // spurious: nothing changed
  f.board->copy({text_form(type::kPlainText, "first")});
  auto updates = f.dispatcher->wait_for(1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].sequence_number, f.board->change_count());

  // Each later copy is seen on its own signal, long before the next poll
  // would come. Each copy waits until the one before it was handled: on a
  // busy machine the monitor thread may not run for a while, and two copies
  // in one look are rightly a single change.
  for (std::size_t i = 0; i < 3; ++i) {
    f.board->copy({text_form(type::kPlainText, "again " + std::to_string(i))});
    updates = f.dispatcher->wait_for(2 + i);
    ASSERT_EQ(updates.size(), 2 + i);
    EXPECT_EQ(updates.back().sequence_number, f.board->change_count());
  }
  EXPECT_EQ(f.dispatcher->wait_for(4).size(), 4u);

  // Own writes stay out under early wake-ups, whenever the record lands.
  auto& state = *monitor->state();
  state.arm();
  auto count = f.access->write_clipboard_text_rich("own", std::nullopt, std::nullopt);
  ASSERT_TRUE(count);
  state.record(*count);
  // The monitor has seen the own write once both markers are clear again.
  ASSERT_TRUE(eventually([&] { return !state.own_write_pending(); }));
  f.board->copy({text_form(type::kPlainText, "user after paste")});
  updates = f.dispatcher->wait_for(5);
  ASSERT_EQ(updates.size(), 5u);
  EXPECT_EQ(updates[4].sequence_number, f.board->change_count());
}

TEST(MonitorThread, PollingAloneMergesChangesWithinOneInterval) {
  Fixture f;
  auto board = std::make_shared<GatedPasteboard>();
  auto access = std::make_shared<clipboard::PasteboardAccess>(
      board, f.workspace, std::make_shared<platform::LibImageConverter>());
  auto monitor = clipboard::ClipboardMonitor::spawn(f.dispatcher, access, 20ms);
  ASSERT_TRUE(monitor);
  // Two copies between two looks of the monitor, with no signal.
  ASSERT_TRUE(board->hold());
  board->copy({text_form(type::kPlainText, "one")}, /*signal=*/false);
  board->copy({text_form(type::kPlainText, "two")}, /*signal=*/false);
  board->release();
  auto updates = f.dispatcher->wait_for(1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].sequence_number, board->change_count());
  // Two more looks, the first of them over once the second begins: nothing
  // more for the same change.
  ASSERT_TRUE(board->looks_again(2));
  EXPECT_EQ(f.dispatcher->updates().size(), 1u);
}

TEST(MonitorThread, DestroyingStopsAndUnsubscribes) {
  Fixture f;
  {
    auto monitor = clipboard::ClipboardMonitor::spawn(f.dispatcher, f.access, 1h);
    ASSERT_TRUE(monitor);
  }
  EXPECT_EQ(f.board->subscriber_count(), 0u);
  f.board->copy({text_form(type::kPlainText, "late")});
  EXPECT_TRUE(f.dispatcher->updates().empty());
}

}  // namespace
