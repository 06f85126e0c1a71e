/*
 * Keeps a running count of CLIPBOARD owner changes, fed from two sides: a thread that reads XFIXES
 * notifications from its own connection, and count_own_change(), which counts this process's
 * takings at once. Both sides meet under mutex_, where recent_ lets an own taking find a
 * notification that came first, and pending_own_ lets a late notification be recognised as already
 * counted. After a count, waiters are woken and subscribers called, with mutex_ released.
 */
#include "platform/linux/clipboard_watch.h"

#include <X11/extensions/Xfixes.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {
namespace {

constexpr size_t kRecentChanges = 64;
// An own change whose notification never comes stops being awaited after this.
constexpr auto kOwnNotificationWait = std::chrono::seconds(2);

}  // namespace

std::expected<std::unique_ptr<ClipboardWatch>, std::string> ClipboardWatch::start() {
  auto opened = Connection::open();
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<ClipboardWatch> watch(new ClipboardWatch());
  watch->connection_ = std::move(*opened);
  Connection& connection = *watch->connection_;
  if (!connection.has_xfixes()) {
    return std::unexpected("the X server lacks the XFIXES extension");
  }
  // The eventfd is how the destructor reaches a thread blocked in run(), which otherwise waits for
  // X events for up to an hour.
  watch->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->wake_fd_ < 0) return std::unexpected(std::string("eventfd failed"));
  Display* display = connection.display();
  XFixesSelectSelectionInput(display, connection.root(), connection.atom("CLIPBOARD"),
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // The server has the subscription before anyone can rely on the count.
  XSync(display, False);
  // The thread starts last, so everything run() reads is already set.
  try {
    ClipboardWatch* raw = watch.get();
    watch->thread_ = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return watch;
}

ClipboardWatch::~ClipboardWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  // The thread must have ended before the descriptor it waits on is closed. It is not joinable
  // when start() failed earlier.
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void ClipboardWatch::run() {
  Connection& connection = *connection_;
  const int notify = connection.xfixes_event_base() + XFixesSelectionNotify;
  for (;;) {
    std::optional<XEvent> event =
        connection.next_event(Clock::now() + std::chrono::hours(1), wake_fd_);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!event || event->type != notify) continue;
    const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(*event);
    bool counted = false;
    {
      std::lock_guard lock(mutex_);
      auto now = std::chrono::steady_clock::now();
      // Expiry matters because a pending entry makes the code below pass over changes that do not
      // match it. One lost notification would otherwise stop the counting of other clients'
      // changes for good.
      std::erase_if(pending_own_,
                    [&](const Pending& p) { return now - p.since > kOwnNotificationWait; });
      auto own = std::find_if(pending_own_.begin(), pending_own_.end(), [&](const Pending& p) {
        return p.owner == change.owner && p.time == change.selection_timestamp;
      });
      if (own != pending_own_.end()) {
        pending_own_.erase(own);  // counted when it was made
      } else if (pending_own_.empty()) {
        ++count_;
        recent_.push_back({change.owner, change.selection_timestamp, count_});
        if (recent_.size() > kRecentChanges) recent_.pop_front();
        counted = true;
      }
      // Otherwise the change came before an own taking that replaced it.
    }
    if (!counted) continue;
    changed_.notify_all();
    notify_subscribers();
  }
}

// Callbacks run with subscribers_mutex_ held, which is not recursive, so a callback must not call
// subscribe() or unsubscribe().
void ClipboardWatch::notify_subscribers() {
  std::lock_guard lock(subscribers_mutex_);
  for (auto& [id, callback] : subscribers_) {
    try {
      callback();
    } catch (...) {
      // A subscriber's failure must not stop the watch.
    }
  }
}

int ClipboardWatch::subscribe(std::function<void()> on_change) {
  std::lock_guard lock(subscribers_mutex_);
  int id = next_subscriber_++;
  subscribers_.emplace(id, std::move(on_change));
  return id;
}

void ClipboardWatch::unsubscribe(int id) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.erase(id);
}

std::uint32_t ClipboardWatch::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint32_t ClipboardWatch::wait_for_change(std::uint32_t seen,
                                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return count_ != seen; });
  return count_;
}

std::uint32_t ClipboardWatch::count_own_change(Window owner, Time time, std::uint32_t after) {
  std::uint32_t count = 0;
  {
    std::lock_guard lock(mutex_);
    for (const Change& change : recent_) {
      // The signed difference keeps the order across the counter's wrap: with after at 0xFFFFFFFF
      // and a change counted as 1, it is 2, so the change qualifies.
      if (change.owner == owner && change.time == time &&
          static_cast<std::int32_t>(change.count - after) > 0) {
        return change.count;
      }
    }
    // Counting and queuing in pending_own_ share one lock, so run() cannot handle the notification
    // in between and count it twice.
    count = ++count_;
    recent_.push_back({owner, time, count_});
    if (recent_.size() > kRecentChanges) recent_.pop_front();
    pending_own_.push_back({owner, time, std::chrono::steady_clock::now()});
  }
  changed_.notify_all();
  // For an own change the callbacks run on the calling thread, before the count is returned.
  notify_subscribers();
  return count;
}

}  // namespace tavik::platform::x11
