#include "clipboard/dispatcher.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "clipboard/history_write.h"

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

namespace {

// How long one attempt at a busy database may wait with the store lock held
// (a search waits at most this long for it).
constexpr std::chrono::milliseconds kAttemptWait{20};

std::string start_failure(const std::exception& e) {
  std::string failure = "capture thread could not start: ";
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    return failure + system->code().message();
  }
  return failure + e.what();
}

void report_unexpected_end(const std::exception& e,
                           const std::optional<recovery::LocalLogger>& logger) {
  report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(
                             std::string("capture ended unexpectedly: ") + e.what())),
                         logger, nullptr);
}

}  // namespace

ClipboardCaptureUpdateDispatcher::ClipboardCaptureUpdateDispatcher(
    std::optional<recovery::LocalLogger> logger, std::shared_ptr<store::SharedStore> store,
    std::shared_ptr<config::SharedConfig> config, std::shared_ptr<PasteboardAccess> platform,
    std::shared_ptr<CaptureClock> clock, std::shared_ptr<std::function<void()>> on_stored,
    ThreadStarter start_thread, Bounds bounds)
    : logger_(std::move(logger)),
      store_(std::move(store)),
      config_(std::move(config)),
      platform_(std::move(platform)),
      clock_(std::move(clock)),
      on_stored_(std::move(on_stored)),
      start_thread_(std::move(start_thread)),
      bounds_(bounds) {
  if (!start_thread_) {
    start_thread_ = [](std::function<void()> work) { return std::thread(std::move(work)); };
  }
}

ClipboardCaptureUpdateDispatcher::~ClipboardCaptureUpdateDispatcher() { stop(); }

void ClipboardCaptureUpdateDispatcher::dispatch(ClipboardUpdate update) {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const auto start = [&](std::thread& worker, void (ClipboardCaptureUpdateDispatcher::*loop)()) {
      if (worker.joinable() || !failure.empty()) return;
      try {
        worker = start_thread_([this, loop] { (this->*loop)(); });
      } catch (const std::exception& e) {
        failure = start_failure(e);
      }
    };
    start(reader_, &ClipboardCaptureUpdateDispatcher::read_changes);
    start(storer_, &ClipboardCaptureUpdateDispatcher::store_reads);
    if (failure.empty()) {
      seen_.push_back(std::move(update));
      // A read under way belongs to a change that this one replaces.
      if (reading_) interrupted_ = true;
    }
  }
  if (!failure.empty()) {
    report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(failure)), logger_,
                           nullptr);
    return;
  }
  changed_.notify_all();
}

bool ClipboardCaptureUpdateDispatcher::idle() const {
  return seen_.empty() && read_.empty() && !reading_ && !storing_;
}

void ClipboardCaptureUpdateDispatcher::read_changes() {
  // Linux keeps 15 characters of a thread's name; a longer one is refused.
  pthread_setname_np(pthread_self(), "clip-read");
  for (;;) {
    ClipboardUpdate update;
    bool superseded = false;
    {
      std::unique_lock lock(mutex_);
      reading_ = false;
      changed_.notify_all();
      changed_.wait(lock, [&] {
        return ended_ || (!seen_.empty() && (read_.empty() || read_bytes_ < bounds_.waiting_bytes));
      });
      if (ended_) return;
      update = std::move(seen_.front());
      seen_.pop_front();
      superseded = !seen_.empty();
      reading_ = true;
      interrupted_ = false;
    }
    // The change after it reads what the clipboard holds now.
    if (superseded) continue;
    try {
      auto read = read_capture(*config_, *platform_, update, &interrupted_);
      if (!read) {
        if (auto* failure = std::get_if<ClipboardCaptureError>(&read.error())) {
          report_capture_outcome(std::unexpected(std::move(*failure)), logger_, nullptr);
        }
        continue;
      }
      const std::size_t bytes = read->bytes();
      {
        std::lock_guard lock(mutex_);
        read_.push_back(
            {std::move(*read), std::chrono::steady_clock::now() + bounds_.busy_window, bytes});
        read_bytes_ += bytes;
      }
      changed_.notify_all();
    } catch (const std::exception& e) {
      report_unexpected_end(e, logger_);
    }
  }
}

bool ClipboardCaptureUpdateDispatcher::pause_for_database(
    std::chrono::milliseconds pause, std::chrono::steady_clock::time_point give_up_at) {
  std::unique_lock lock(mutex_);
  auto until = std::min(std::chrono::steady_clock::now() + pause, give_up_at);
  if (stopping_) until = std::min(until, stop_deadline_);
  changed_.wait_until(lock, until, [&] { return ended_; });
  const auto now = std::chrono::steady_clock::now();
  return !ended_ && now < give_up_at && !(stopping_ && now >= stop_deadline_);
}

void ClipboardCaptureUpdateDispatcher::store_reads() {
  pthread_setname_np(pthread_self(), "clip-capture");
  for (;;) {
    std::optional<Read> next;
    {
      std::unique_lock lock(mutex_);
      storing_ = false;
      changed_.notify_all();
      changed_.wait(lock, [&] { return ended_ || !read_.empty(); });
      if (ended_) return;
      next.emplace(std::move(read_.front()));
      read_.pop_front();
      read_bytes_ -= next->bytes;
      storing_ = true;
    }
    changed_.notify_all();  // room for the next read
    const StoreRetry retry{kAttemptWait, [this, give_up_at = next->give_up_at](auto pause) {
                             return pause_for_database(pause, give_up_at);
                           }};
    try {
      auto outcome = store_capture(*store_, *config_, *clock_, std::move(next->read), retry);
      report_capture_outcome(outcome, logger_, on_stored_.get());
    } catch (const std::exception& e) {
      report_unexpected_end(e, logger_);
    }
  }
}

void ClipboardCaptureUpdateDispatcher::stop() {
  {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      stop_deadline_ = std::chrono::steady_clock::now() + bounds_.stop_drain;
    }
    // A pause for the database from now on ends at the deadline.
    changed_.wait_until(lock, stop_deadline_, [&] { return idle(); });
    ended_ = true;
    interrupted_ = true;
    seen_.clear();
  }
  changed_.notify_all();
  for (std::thread* worker : {&reader_, &storer_}) {
    if (worker->joinable() && worker->get_id() != std::this_thread::get_id()) worker->join();
  }
  std::deque<Read> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(read_);
    read_bytes_ = 0;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    report_capture_outcome(std::unexpected(ClipboardCaptureError::worker(
                               "the program stopped before the copy was stored")),
                           logger_, nullptr);
  }
}

bool ClipboardCaptureUpdateDispatcher::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return idle(); });
}

}  // namespace tavik::clipboard
