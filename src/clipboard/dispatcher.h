// The capture dispatcher: the observed changes are captured in order on one
// owned worker thread, and each outcome is reported.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "clipboard/capture.h"
#include "clipboard/monitor.h"
#include "recovery/local_log.h"

namespace tavik::clipboard {

// Reports one capture's outcome: a stored row calls `on_stored`; a failure
// goes to the local log (when there is one) and to standard error.
void report_capture_outcome(
    const std::expected<ClipboardCaptureOutcome, ClipboardCaptureError>& outcome,
    const std::optional<recovery::LocalLogger>& logger, const std::function<void()>* on_stored);

// How long a capture may wait, and how much it may keep, in the dispatcher.
struct CaptureBounds {
  // How long what was read may wait for a database another program holds,
  // counted from its read.
  std::chrono::milliseconds busy_window{std::chrono::seconds(60)};
  // How long stop() gives the reads under way and what was read.
  std::chrono::milliseconds stop_drain{std::chrono::seconds(2)};
  // What was read and waits to be stored, at most (one change always may);
  // beyond it the next read waits.
  std::size_t waiting_bytes = std::size_t{128} << 20;
};

// Captures the changes in the order they were seen, on two worker threads of
// its own, started with the first change and stopped and joined by stop() or
// the destructor: "clip-read" reads each change at once, while its owner
// still serves it, and "clip-capture" stores what was read, one after
// another (decoding, files, and the row, waiting for a busy database), so
// that a slow store never keeps the next change from being read.
//
// A change with a later one already waiting to be read is skipped as
// superseded without a read, and a read under way ends when a later change
// arrives: that change's owner has the clipboard now.
class ClipboardCaptureUpdateDispatcher : public ClipboardUpdateDispatcher {
 public:
  // Starts a worker thread; the seam lets tests refuse to start one.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  using Bounds = CaptureBounds;

  ClipboardCaptureUpdateDispatcher(std::optional<recovery::LocalLogger> logger,
                                   std::shared_ptr<store::SharedStore> store,
                                   std::shared_ptr<config::SharedConfig> config,
                                   std::shared_ptr<PasteboardAccess> platform,
                                   std::shared_ptr<CaptureClock> clock,
                                   std::shared_ptr<std::function<void()>> on_stored,
                                   ThreadStarter start_thread = {}, Bounds bounds = {});
  ~ClipboardCaptureUpdateDispatcher() override;

  // Queues the change. A worker that cannot be started is reported like a
  // failed capture, and the program goes on.
  void dispatch(ClipboardUpdate update) override;
  // Takes no more changes, and gives the changes seen and what was read until
  // `CaptureBounds::stop_drain` to be read and stored; then ends what is left (a
  // read under way, a wait for the database), reports what was read and not
  // stored, and joins the workers.
  void stop() override;

  // Waits (at most `timeout`) until nothing is queued, read or stored; whether
  // that happened.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  struct Read {
    CaptureRead read;
    std::chrono::steady_clock::time_point give_up_at;  // for a busy database
    std::size_t bytes = 0;
  };

  void read_changes();
  void store_reads();
  bool idle() const;
  // Waits up to `pause` before another attempt at a busy database; false
  // when none is to follow.
  bool pause_for_database(std::chrono::milliseconds pause,
                          std::chrono::steady_clock::time_point give_up_at);

  std::optional<recovery::LocalLogger> logger_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> config_;
  std::shared_ptr<PasteboardAccess> platform_;
  std::shared_ptr<CaptureClock> clock_;
  std::shared_ptr<std::function<void()>> on_stored_;
  ThreadStarter start_thread_;
  Bounds bounds_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ClipboardUpdate> seen_;  // to be read
  std::deque<Read> read_;             // to be stored
  std::size_t read_bytes_ = 0;
  bool reading_ = false;
  bool storing_ = false;
  bool stopping_ = false;  // no more changes are taken
  bool ended_ = false;     // the workers end now
  std::chrono::steady_clock::time_point stop_deadline_{};
  // Ends the read under way: set by a later change and when stop()'s time is up.
  std::atomic<bool> interrupted_{false};
  std::thread reader_;
  std::thread storer_;
};

}  // namespace tavik::clipboard
