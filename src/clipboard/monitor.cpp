#include "clipboard/monitor.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

namespace tavik::clipboard {

namespace {

// How long an observed change waits for an own write under way to be
// recorded before it is judged anyway.
constexpr auto kUndecidedLimit = std::chrono::seconds(5);
// While a change waits to be judged, the monitor looks again this often.
constexpr auto kUndecidedPoll = std::chrono::milliseconds(5);
// Own writes remembered at most (they are forgotten once observed).
constexpr std::size_t kOwnChangesKept = 64;

// Whether change count a came before b, across wrap-around.
bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

void ClipboardMonitorState::arm() {
  std::lock_guard lock(mutex_);
  ++writes_in_flight_;
}

void ClipboardMonitorState::record(std::uint32_t sequence_number) {
  std::lock_guard lock(mutex_);
  if (writes_in_flight_ > 0) --writes_in_flight_;
  own_changes_.push_back(sequence_number);
  if (own_changes_.size() > kOwnChangesKept) own_changes_.erase(own_changes_.begin());
}

void ClipboardMonitorState::cancel() {
  std::lock_guard lock(mutex_);
  if (writes_in_flight_ > 0) --writes_in_flight_;
}

ClipboardMonitorState::Change ClipboardMonitorState::classify(std::uint32_t sequence_number) {
  std::lock_guard lock(mutex_);
  bool own = std::erase(own_changes_, sequence_number) > 0;
  std::erase_if(own_changes_, [&](std::uint32_t c) { return before(c, sequence_number); });
  if (own) return Change::Own;
  if (writes_in_flight_ > 0) return Change::Undecided;
  return Change::Foreign;
}

bool ClipboardMonitorState::own_write_pending() const {
  std::lock_guard lock(mutex_);
  return writes_in_flight_ > 0 || !own_changes_.empty();
}

bool handle_clipboard_update(ClipboardMonitorState& state, ClipboardListenerPlatform& platform,
                             std::uint32_t sequence_number) {
  switch (state.classify(sequence_number)) {
    case ClipboardMonitorState::Change::Own:
      return true;
    case ClipboardMonitorState::Change::Undecided:
      return false;
    case ClipboardMonitorState::Change::Foreign:
      break;
  }
  if (platform.has_secret_marker()) return true;
  auto source_app = platform.foreground_source_app();
  if (source_app) {
    auto self = platform.self_exe_name();
    if (self && ascii_iequals(*source_app, *self)) source_app.reset();
  }
  state.dispatcher->dispatch(ClipboardUpdate{std::move(source_app), sequence_number});
  return true;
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

bool ClipboardPollingMonitor::wait(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  wakeup_.wait_for(lock, interval, [this] { return woken_ || stop_; });
  woken_ = false;
  return !stop_;
}

void ClipboardPollingMonitor::run(std::uint32_t last_seen) {
  // Linux keeps 15 characters of a thread's name; a longer one is refused.
  pthread_setname_np(pthread_self(), "clip-monitor");
  // A change seen while an own write was under way, judged once it is recorded.
  std::optional<std::uint32_t> undecided;
  std::chrono::steady_clock::time_point undecided_since;
  for (;;) {
    if (!wait(undecided ? std::chrono::milliseconds(kUndecidedPoll) : interval_)) return;
    try {
      std::uint32_t count = platform_->clipboard_sequence_number();
      if (count != last_seen) {
        // A newer change replaces one still waiting: only the latest is captured.
        last_seen = count;
        undecided = count;
        undecided_since = std::chrono::steady_clock::now();
      }
      if (!undecided) continue;
      if (handle_clipboard_update(*state_, *platform_, *undecided)) {
        undecided.reset();
      } else if (std::chrono::steady_clock::now() - undecided_since > kUndecidedLimit) {
        // An own write that never reports: the change is judged without it.
        state_->cancel();
        if (handle_clipboard_update(*state_, *platform_, *undecided)) undecided.reset();
      }
    } catch (const std::exception& e) {
      undecided.reset();
      std::fprintf(stderr, "Clipboard monitor poll failed: %s\n", e.what());
    }
  }
}

void ClipboardMonitor::stop() {
  poller_.reset();
  if (state_) state_->dispatcher->stop();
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
