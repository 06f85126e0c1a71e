/*
 * Runs queued functions on a worker thread, earliest due time first. call_after adds a job under
 * the mutex and wakes loop, which holds that mutex except while waiting or running a job. The
 * destructor sets stopping_, empties the queue and joins, so a job already running finishes first.
 */
#include "window/delayed_calls.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

namespace tavik::window {

DelayedCalls::~DelayedCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DelayedCalls::call_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    bool running = thread_.joinable();
    if (!running) {
      try {
        thread_ = std::thread([this] { loop(); });
        running = true;
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "Delayed launcher step runs at once: %s\n", e.what());
      }
    }
    if (running) {
      jobs_.push_back({std::chrono::steady_clock::now() + delay, std::move(fn)});
      // Wakes the worker even when it is already waiting for a later job: a 100 ms call added
      // during a 500 ms wait must run first.
      changed_.notify_all();
      return;
    }
  }
  fn();
}

void DelayedCalls::loop() {
  pthread_setname_np(pthread_self(), "launcher-delays");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (jobs_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto next = std::min_element(jobs_.begin(), jobs_.end(),
                                 [](const Job& a, const Job& b) { return a.due < b.due; });
    if (std::chrono::steady_clock::now() < next->due) {
      changed_.wait_until(lock, next->due);
      continue;
    }
    // Taken out and erased before unlocking, because a push_back from another thread could
    // invalidate the iterator.
    std::function<void()> run = std::move(next->run);
    jobs_.erase(next);
    lock.unlock();
    try {
      run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Delayed launcher step failed: %s\n", e.what());
    }
    lock.lock();
  }
}

}  // namespace tavik::window
