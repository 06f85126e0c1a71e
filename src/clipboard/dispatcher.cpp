#include "clipboard/dispatcher.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace tavik::clipboard {

void report_capture_outcome(
    const std::expected<ClipboardCaptureOutcome, ClipboardCaptureError>& outcome,
    const std::optional<recovery::LocalLogger>& logger, const std::function<void()>* on_stored) {
  if (outcome) {
    if (std::holds_alternative<store::UpsertResult>(*outcome) && on_stored && *on_stored) {
      (*on_stored)();
    }
    return;
  }
  const auto& error = outcome.error();
  auto text = error.message();
  if (logger) {
    auto logged = error.is_image_save_failure() ? logger->append_image_save_failure(text)
                                                : logger->append_clipboard_capture_failure(text);
    if (!logged) {
      std::fprintf(stderr, "Failed to write local clipboard failure log: %s\n",
                   logged.error().message().c_str());
    }
  }
  std::fprintf(stderr, "Clipboard capture failed: %s\n", text.c_str());
}

ClipboardCaptureUpdateDispatcher::ClipboardCaptureUpdateDispatcher(
    std::optional<recovery::LocalLogger> logger, std::shared_ptr<store::SharedStore> store,
    std::shared_ptr<config::SharedConfig> config, std::shared_ptr<PasteboardAccess> platform,
    std::shared_ptr<CaptureClock> clock, std::shared_ptr<std::function<void()>> on_stored,
    ThreadStarter start_thread)
    : logger_(std::move(logger)),
      store_(std::move(store)),
      config_(std::move(config)),
      platform_(std::move(platform)),
      clock_(std::move(clock)),
      on_stored_(std::move(on_stored)),
      start_thread_(std::move(start_thread)) {
  if (!start_thread_) {
    start_thread_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  }
}

void ClipboardCaptureUpdateDispatcher::dispatch(ClipboardUpdate update) {
  {
    std::lock_guard lock(in_flight_->mutex);
    ++in_flight_->running;
  }
  auto finished = [in_flight = in_flight_] {
    std::lock_guard lock(in_flight->mutex);
    if (--in_flight->running == 0) in_flight->idle.notify_all();
  };
  auto work = [logger = logger_, store = store_, config = config_, platform = platform_,
               clock = clock_, on_stored = on_stored_, update = std::move(update), finished] {
    try {
      auto outcome = capture_update_with_shared_state(*store, *config, *platform, *clock, update);
      report_capture_outcome(outcome, logger, on_stored.get());
    } catch (const std::exception& e) {
      report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(
                                 std::string("capture ended unexpectedly: ") + e.what())),
                             logger, nullptr);
    }
    finished();
  };
  try {
    start_thread_(std::move(work));
  } catch (const std::exception& e) {
    auto text = std::string("capture thread could not start: ");
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
      text += system->code().message();
    } else {
      text += e.what();
    }
    report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(text)), logger_, nullptr);
    finished();
  }
}

bool ClipboardCaptureUpdateDispatcher::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(in_flight_->mutex);
  return in_flight_->idle.wait_for(lock, timeout, [&] { return in_flight_->running == 0; });
}

}  // namespace tavik::clipboard
