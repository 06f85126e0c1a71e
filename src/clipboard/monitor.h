// The clipboard monitor: a thread that polls the pasteboard's change count
// (every 300 ms, sooner when the platform signals a change), drops the
// program's own writes and concealed or transient copies, notes the
// application in front as the source and hands each change to a dispatcher.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_error.h"
#include "clipboard/pasteboard_access.h"

namespace tavik::clipboard {

// One observed pasteboard change.
struct ClipboardUpdate {
  std::optional<std::string> source_app;
  std::uint32_t sequence_number = 0;

  friend bool operator==(const ClipboardUpdate&, const ClipboardUpdate&) = default;
};

class ClipboardUpdateDispatcher {
 public:
  virtual ~ClipboardUpdateDispatcher() = default;
  virtual void dispatch(ClipboardUpdate update) = 0;
  // Ends the work it started and waits for it; nothing is dispatched after.
  virtual void stop() {}
};

class NoopClipboardUpdateDispatcher : public ClipboardUpdateDispatcher {
 public:
  void dispatch(ClipboardUpdate) override {}
};

// Shared by the monitor thread and every pasteboard write of the program: it
// knows the change counts of the program's own writes, so that exactly those
// changes are skipped and every other one is captured.
class ClipboardMonitorState {
 public:
  explicit ClipboardMonitorState(std::shared_ptr<ClipboardUpdateDispatcher> dispatcher)
      : dispatcher(std::move(dispatcher)) {}

  const std::shared_ptr<ClipboardUpdateDispatcher> dispatcher;

  // The own-write suppression around each pasteboard write of the program:
  // arm before it, record the change count it reported when it touched the
  // pasteboard, cancel when it did not.
  void arm();
  void record(std::uint32_t sequence_number);
  void cancel();

  enum class Change {
    Own,        // the change one of the program's writes produced
    Foreign,    // anyone else's change
    Undecided,  // a write is under way whose change count is not known yet
  };
  // One locked comparison of an observed change count with the recorded own
  // writes; an own change is consumed, and own writes older than it, which
  // will never be observed by themselves, are forgotten.
  Change classify(std::uint32_t sequence_number);

  // Whether an own write is under way or recorded and not yet observed.
  bool own_write_pending() const;

 private:
  mutable std::mutex mutex_;
  int writes_in_flight_ = 0;
  std::vector<std::uint32_t> own_changes_;  // recorded, not yet observed
};

// Filters one observed change and dispatches it (the monitor thread's step).
// False when the change cannot be judged yet because an own write is under
// way: the caller asks again once the write is recorded.
bool handle_clipboard_update(ClipboardMonitorState& state, ClipboardListenerPlatform& platform,
                             std::uint32_t sequence_number);

inline constexpr std::chrono::milliseconds kPollInterval{300};

// Owns the polling thread "clip-monitor"; destroying it stops the thread.
class ClipboardPollingMonitor {
 public:
  // Reads the current change count (whatever the pasteboard holds now is
  // never captured), subscribes to the platform's change signal and starts
  // the thread.
  static std::expected<std::unique_ptr<ClipboardPollingMonitor>, ClipboardError> spawn(
      std::shared_ptr<ClipboardMonitorState> state, std::shared_ptr<PasteboardAccess> platform,
      std::chrono::milliseconds interval = kPollInterval);

  ~ClipboardPollingMonitor();
  ClipboardPollingMonitor(const ClipboardPollingMonitor&) = delete;
  ClipboardPollingMonitor& operator=(const ClipboardPollingMonitor&) = delete;

  // Ends the current wait early (the platform's change signal calls it).
  void wake();

 private:
  ClipboardPollingMonitor() = default;
  void run(std::uint32_t last_seen);
  // Waits for the interval, or a wake-up, or (while a change waits to be
  // judged) a short while; false once stopped.
  bool wait(std::chrono::milliseconds interval);

  std::shared_ptr<ClipboardMonitorState> state_;
  std::shared_ptr<PasteboardAccess> platform_;
  std::chrono::milliseconds interval_{kPollInterval};
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
  bool stop_ = false;
  std::unique_ptr<platform::ChangeSubscription> subscription_;
  std::thread thread_;
};

// What start-up keeps for the whole run. Stopping it (or destroying it) ends
// the polling thread first and then the dispatcher's work.
class ClipboardMonitor {
 public:
  ClipboardMonitor(ClipboardMonitor&&) = default;
  ClipboardMonitor& operator=(ClipboardMonitor&&) = default;
  ~ClipboardMonitor() { stop(); }
  void stop();

  static std::expected<ClipboardMonitor, ClipboardError> spawn(
      std::shared_ptr<ClipboardUpdateDispatcher> dispatcher,
      std::shared_ptr<PasteboardAccess> platform,
      std::chrono::milliseconds interval = kPollInterval);

  const std::shared_ptr<ClipboardMonitorState>& state() const { return state_; }

 private:
  ClipboardMonitor(std::shared_ptr<ClipboardMonitorState> state,
                   std::unique_ptr<ClipboardPollingMonitor> poller)
      : state_(std::move(state)), poller_(std::move(poller)) {}

  std::shared_ptr<ClipboardMonitorState> state_;
  std::unique_ptr<ClipboardPollingMonitor> poller_;
};

}  // namespace tavik::clipboard
