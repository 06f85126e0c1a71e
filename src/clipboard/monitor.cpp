#include "clipboard/monitor.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>

namespace tavik::clipboard {

void ClipboardMonitorState::arm() {
  ignore_sequence.store(0);
  skip_next.store(true);
}

void ClipboardMonitorState::record(std::uint32_t sequence_number) {
  if (skip_next.load()) ignore_sequence.store(sequence_number);
}

void ClipboardMonitorState::cancel() {
  skip_next.store(false);
  ignore_sequence.store(0);
}

void handle_clipboard_update(ClipboardMonitorState& state, ClipboardListenerPlatform& platform,
                             std::uint32_t sequence_number) {
  std::uint32_t expected = sequence_number;
  if (sequence_number != 0 && state.ignore_sequence.load() == sequence_number &&
      state.ignore_sequence.compare_exchange_strong(expected, 0)) {
    state.skip_next.store(false);
    return;
  }
  bool armed = true;
  if (state.skip_next.compare_exchange_strong(armed, false)) {
    state.ignore_sequence.store(0);
    return;
  }
  if (platform.has_secret_marker()) return;
  auto source_app = platform.foreground_source_app();
  if (source_app) {
    auto self = platform.self_exe_name();
    if (self && ascii_iequals(*source_app, *self)) source_app.reset();
  }
  state.dispatcher->dispatch(ClipboardUpdate{std::move(source_app), sequence_number});
}

std::expected<std::unique_ptr<ClipboardPollingMonitor>, ClipboardError>
ClipboardPollingMonitor::spawn(std::shared_ptr<ClipboardMonitorState> state,
                               std::shared_ptr<PasteboardAccess> platform,
                               std::chrono::milliseconds interval) {
  std::unique_ptr<ClipboardPollingMonitor> poller(new ClipboardPollingMonitor());
  poller->state_ = std::move(state);
  poller->platform_ = std::move(platform);
  poller->interval_ = interval;
  std::uint32_t last_seen = poller->platform_->clipboard_sequence_number();
  auto* raw = poller.get();
  poller->subscription_ = poller->platform_->pasteboard().subscribe_changes([raw] { raw->wake(); });
  try {
    poller->thread_ = std::thread([raw, last_seen] { raw->run(last_seen); });
  } catch (const std::system_error& e) {
    poller->subscription_.reset();
    return std::unexpected(ClipboardError::monitor_start(e.code().message()));
  }
  return poller;
}

ClipboardPollingMonitor::~ClipboardPollingMonitor() {
  // No signal may reach this object once it is gone.
  subscription_.reset();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wakeup_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ClipboardPollingMonitor::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wakeup_.notify_all();
}

void ClipboardPollingMonitor::run(std::uint32_t last_seen) {
  pthread_setname_np(pthread_self(), "clipboard-monitor");
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wakeup_.wait_for(lock, interval_, [this] { return woken_ || stop_; });
      if (stop_) return;
      woken_ = false;
    }
    try {
      std::uint32_t count = platform_->clipboard_sequence_number();
      if (count == last_seen) continue;
      last_seen = count;
      handle_clipboard_update(*state_, *platform_, count);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Clipboard monitor poll failed: %s\n", e.what());
    }
  }
}

std::expected<ClipboardMonitor, ClipboardError> ClipboardMonitor::spawn(
    std::shared_ptr<ClipboardUpdateDispatcher> dispatcher,
    std::shared_ptr<PasteboardAccess> platform, std::chrono::milliseconds interval) {
  auto state = std::make_shared<ClipboardMonitorState>(std::move(dispatcher));
  auto poller = ClipboardPollingMonitor::spawn(state, std::move(platform), interval);
  if (!poller) return std::unexpected(poller.error());
  return ClipboardMonitor(std::move(state), std::move(*poller));
}

}  // namespace tavik::clipboard
