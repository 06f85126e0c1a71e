// Watches who owns the CLIPBOARD selection. Every change of owner (our own
// writes included, and the owner going away) moves a counter by one; this
// counter is the clipboard's change count, and each change wakes the waiters.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavik::platform::x11 {

class ClipboardWatch {
 public:
  // The one watch of the process, started on first use on a thread and a
  // connection of its own; the error says why it could not start.
  static std::expected<ClipboardWatch*, std::string> instance();

  std::uint32_t count();
  // Waits until the count differs from seen or the timeout passes; returns the count.
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout);
  // The count once the change made by owner taking the selection at time has
  // been seen; nullopt when it is not seen within the timeout. Only changes
  // counted after `after` qualify: two takings by one owner within the same
  // server millisecond carry the same owner and time.
  std::optional<std::uint32_t> count_after_owner(Window owner, Time time, std::uint32_t after,
                                                 std::chrono::milliseconds timeout);

  // Calls on_change on the watch's thread after every change until
  // unsubscribed; once unsubscribe returns, the callback is not running.
  int subscribe(std::function<void()> on_change);
  void unsubscribe(int id);

 private:
  ClipboardWatch() = default;
  std::expected<void, std::string> start();
  void run(struct WatchSetup setup);

  struct Change {
    Window owner;
    Time time;
    std::uint32_t count;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t count_ = 1;
  std::deque<Change> recent_;
  std::thread thread_;

  std::mutex subscribers_mutex_;  // held while callbacks run
  std::map<int, std::function<void()>> subscribers_;
  int next_subscriber_ = 0;
};

}  // namespace tavik::platform::x11
