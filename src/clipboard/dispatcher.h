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

// Captures the changes one after another, in the order they were seen, on
// one worker thread of its own ("clip-capture"), started with the first
// change and stopped and joined by stop() or the destructor. A change with a
// later one already waiting is skipped as superseded without a read, and a
// read under way ends when a later change arrives.
class ClipboardCaptureUpdateDispatcher : public ClipboardUpdateDispatcher {
 public:
  // Starts the worker thread; the seam lets tests refuse to start one.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  ClipboardCaptureUpdateDispatcher(std::optional<recovery::LocalLogger> logger,
                                   std::shared_ptr<store::SharedStore> store,
                                   std::shared_ptr<config::SharedConfig> config,
                                   std::shared_ptr<PasteboardAccess> platform,
                                   std::shared_ptr<CaptureClock> clock,
                                   std::shared_ptr<std::function<void()>> on_stored,
                                   ThreadStarter start_thread = {});
  ~ClipboardCaptureUpdateDispatcher() override;

  // Queues the change. A worker that cannot be started is reported like a
  // failed capture, and the program goes on.
  void dispatch(ClipboardUpdate update) override;
  // Ends a read under way, drops what waits, and joins the worker; later
  // changes are dropped.
  void stop() override;

  // Waits (at most `timeout`) until nothing is queued or being captured;
  // whether that happened.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  void run();

  std::optional<recovery::LocalLogger> logger_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> config_;
  std::shared_ptr<PasteboardAccess> platform_;
  std::shared_ptr<CaptureClock> clock_;
  std::shared_ptr<std::function<void()>> on_stored_;
  ThreadStarter start_thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ClipboardUpdate> queue_;
  bool capturing_ = false;
  bool stopped_ = false;
  // Ends the read under way: set by stop() and by a later change.
  std::atomic<bool> interrupted_{false};
  std::thread worker_;
};

}  // namespace tavik::clipboard
