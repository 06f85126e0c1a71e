// Calls made after a delay on one thread of their own, which this object
// starts on first use and stops and joins when destroyed (calls not yet made
// are dropped then). A call that needs the main thread posts to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavik::window {

class DelayedCalls {
 public:
  DelayedCalls() = default;
  ~DelayedCalls();
  DelayedCalls(const DelayedCalls&) = delete;
  DelayedCalls& operator=(const DelayedCalls&) = delete;

  // Calls fn once delay has passed. When the thread cannot be started, fn is
  // called at once on the calling thread.
  void call_after(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  struct Job {
    std::chrono::steady_clock::time_point due;
    std::function<void()> run;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavik::window
