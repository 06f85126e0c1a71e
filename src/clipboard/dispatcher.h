// The capture dispatcher: each observed change gets one short-lived thread
// that captures it and reports the outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "clipboard/capture.h"
#include "clipboard/monitor.h"
#include "recovery/local_log.h"

namespace tavik::clipboard {

// Reports one capture's outcome: a stored row calls `on_stored`; a failure
// goes to the local log (when there is one) and to standard error.
void report_capture_outcome(
    const std::expected<ClipboardCaptureOutcome, ClipboardCaptureError>& outcome,
    const std::optional<recovery::LocalLogger>& logger, const std::function<void()>* on_stored);

class ClipboardCaptureUpdateDispatcher : public ClipboardUpdateDispatcher {
 public:
  // Starts a capture thread; the seam lets tests refuse to start one.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  ClipboardCaptureUpdateDispatcher(std::optional<recovery::LocalLogger> logger,
                                   std::shared_ptr<store::SharedStore> store,
                                   std::shared_ptr<config::SharedConfig> config,
                                   std::shared_ptr<PasteboardAccess> platform,
                                   std::shared_ptr<CaptureClock> clock,
                                   std::shared_ptr<std::function<void()>> on_stored,
                                   ThreadStarter start_thread = {});

  // Nothing waits for the capture thread. A thread that cannot be started is
  // reported like a failed capture, and the program goes on.
  void dispatch(ClipboardUpdate update) override;

  // Waits (at most `timeout`) until no capture started here is running;
  // whether that happened.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };

  std::optional<recovery::LocalLogger> logger_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> config_;
  std::shared_ptr<PasteboardAccess> platform_;
  std::shared_ptr<CaptureClock> clock_;
  std::shared_ptr<std::function<void()>> on_stored_;
  ThreadStarter start_thread_;
  std::shared_ptr<InFlight> in_flight_ = std::make_shared<InFlight>();
};

}  // namespace tavik::clipboard
