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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavik::platform::x11 {

class Connection;

class ClipboardWatch {
 public:
  // Starts watching on a thread and a connection of its own; the error says
  // why it could not start. Destroying the watch stops and joins its thread.
  static std::expected<std::unique_ptr<ClipboardWatch>, std::string> start();
  ~ClipboardWatch();
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;

  std::uint32_t count();
  // Waits until the count differs from seen or the timeout passes; returns the count.
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout);

  // The count of the change this process made by taking the selection as
  // owner at time, at once, whether or not its notification has arrived: a
  // change already seen keeps its count (only changes counted after `after`
  // qualify, since two takings by one owner within the same server millisecond
  // look alike); otherwise it is counted now and its notification, when it
  // comes, is not counted again. Changes whose notifications arrive before it
  // happened before the taking: they were replaced by it at once, and are not
  // counted.
  std::uint32_t count_own_change(Window owner, Time time, std::uint32_t after);

  // Calls on_change on the watch's thread after every change until
  // unsubscribed; once unsubscribe returns, the callback is not running.
  int subscribe(std::function<void()> on_change);
  void unsubscribe(int id);

 private:
  ClipboardWatch() = default;
  void run();
  void notify_subscribers();

  struct Change {
    Window owner;
    Time time;
    std::uint32_t count;
  };
  struct Pending {
    Window owner;
    Time time;
    std::chrono::steady_clock::time_point since;
  };
  std::unique_ptr<Connection> connection_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t count_ = 1;
  std::deque<Change> recent_;
  std::deque<Pending> pending_own_;  // counted, notification not yet seen
  bool stopping_ = false;
  std::thread thread_;

  std::mutex subscribers_mutex_;  // held while callbacks run
  std::map<int, std::function<void()>> subscribers_;
  int next_subscriber_ = 0;
};

}  // namespace tavik::platform::x11
