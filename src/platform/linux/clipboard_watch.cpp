#include "platform/linux/clipboard_watch.h"

#include <X11/extensions/Xfixes.h>

#include <memory>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {

struct WatchSetup {
  std::unique_ptr<Connection> connection;
};

namespace {
constexpr size_t kRecentChanges = 64;
}

std::expected<ClipboardWatch*, std::string> ClipboardWatch::instance() {
  // Never destroyed: the thread runs for the rest of the process.
  static ClipboardWatch* watch = nullptr;
  static std::string failure;
  static std::mutex start_mutex;
  std::lock_guard lock(start_mutex);
  if (watch == nullptr) {
    auto* created = new ClipboardWatch();
    auto started = created->start();
    if (!started) {
      delete created;
      return std::unexpected(started.error());
    }
    watch = created;
  }
  return watch;
}

std::expected<void, std::string> ClipboardWatch::start() {
  auto opened = Connection::open();
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<Connection> connection = std::move(*opened);
  if (!connection->has_xfixes()) {
    return std::unexpected("the X server lacks the XFIXES extension");
  }
  Display* display = connection->display();
  XFixesSelectSelectionInput(display, connection->root(), connection->atom("CLIPBOARD"),
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // The server has the subscription before anyone can rely on the count.
  XSync(display, False);
  try {
    thread_ = std::thread(&ClipboardWatch::run, this, WatchSetup{std::move(connection)});
    thread_.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

void ClipboardWatch::run(WatchSetup setup) {
  Connection& connection = *setup.connection;
  const int notify = connection.xfixes_event_base() + XFixesSelectionNotify;
  for (;;) {
    std::optional<XEvent> event = connection.next_event(Clock::now() + std::chrono::hours(1));
    if (!event || event->type != notify) continue;
    const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(*event);
    {
      std::lock_guard lock(mutex_);
      ++count_;
      recent_.push_back({change.owner, change.selection_timestamp, count_});
      if (recent_.size() > kRecentChanges) recent_.pop_front();
    }
    changed_.notify_all();
    std::lock_guard lock(subscribers_mutex_);
    for (auto& [id, callback] : subscribers_) {
      try {
        callback();
      } catch (...) {
        // A subscriber's failure must not stop the watch.
      }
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

std::optional<std::uint32_t> ClipboardWatch::count_after_owner(Window owner, Time time,
                                                               std::uint32_t after,
                                                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::uint32_t> found;
  changed_.wait_for(lock, timeout, [&] {
    for (const Change& change : recent_) {
      if (change.owner == owner && change.time == time && change.count > after && !found)
        found = change.count;
    }
    return found.has_value();
  });
  return found;
}

}  // namespace tavik::platform::x11
