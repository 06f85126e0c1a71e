#include "clipboard/dispatcher.h"

#include <pthread.h>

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
    start_thread_ = [](std::function<void()> work) { return std::thread(std::move(work)); };
  }
}

ClipboardCaptureUpdateDispatcher::~ClipboardCaptureUpdateDispatcher() { stop(); }

void ClipboardCaptureUpdateDispatcher::dispatch(ClipboardUpdate update) {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (!worker_.joinable()) {
      try {
        worker_ = start_thread_([this] { run(); });
      } catch (const std::exception& e) {
        failure = "capture thread could not start: ";
        if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
          failure += system->code().message();
        } else {
          failure += e.what();
        }
      }
    }
    if (failure.empty()) {
      queue_.push_back(std::move(update));
      // A read under way belongs to a change that this one replaces.
      if (capturing_) interrupted_ = true;
    }
  }
  if (!failure.empty()) {
    report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(failure)), logger_,
                           nullptr);
    return;
  }
  changed_.notify_all();
}

void ClipboardCaptureUpdateDispatcher::run() {
  // Linux keeps 15 characters of a thread's name; a longer one is refused.
  pthread_setname_np(pthread_self(), "clip-capture");
  for (;;) {
    ClipboardUpdate update;
    bool superseded = false;
    {
      std::unique_lock lock(mutex_);
      capturing_ = false;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) return;
      update = std::move(queue_.front());
      queue_.pop_front();
      superseded = !queue_.empty();
      capturing_ = true;
      interrupted_ = false;
    }
    // The change after it stores what the clipboard holds now.
    if (superseded) continue;
    try {
      auto outcome = capture_update_with_shared_state(*store_, *config_, *platform_, *clock_,
                                                      update, &interrupted_);
      report_capture_outcome(outcome, logger_, on_stored_.get());
    } catch (const std::exception& e) {
      report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(
                                 std::string("capture ended unexpectedly: ") + e.what())),
                             logger_, nullptr);
    }
  }
}

void ClipboardCaptureUpdateDispatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
    interrupted_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool ClipboardCaptureUpdateDispatcher::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !capturing_; });
}

}  // namespace tavik::clipboard
