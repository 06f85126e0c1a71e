// The capture road on the real clipboard, for the road test and the capture
// benchmark: the X11 pasteboard under the clipboard monitor, the capture
// dispatcher and a store in a scratch folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "clipboard/dispatcher.h"
#include "clipboard/monitor.h"
#include "clipboard/pasteboard_access.h"
#include "config/shared_config.h"
#include "store/shared_store.h"

namespace tavik::desktop_test {

class CaptureRoad {
 public:
  // Builds the road and starts the monitor; `on_stored` runs after each stored row.
  explicit CaptureRoad(const std::string& name, std::function<void()> on_stored = {});
  ~CaptureRoad();

  std::vector<store::ClipboardItem> rows();
  // Changes the monitor has looked at (whether or not they were dispatched)
  // and the updates it dispatched.
  int changes_seen() const { return access_->seen.load(); }
  int dispatched() const { return counter_->count.load(); }
  // Reads of the change count (each look of the monitor, and the captures' checks).
  int counts_read() const { return access_->counts_read.load(); }
  bool idle() { return captures_->wait_until_idle(std::chrono::seconds(5)); }
  clipboard::ClipboardMonitorState& state() { return *monitor_->state(); }
  clipboard::PasteboardAccess& access() { return *access_; }
  store::SharedStore& store() { return *store_; }
  const std::shared_ptr<store::SharedStore>& shared_store() const { return store_; }
  const std::shared_ptr<config::SharedConfig>& shared_config() const { return config_; }

 private:
  // Counts the monitor's looks at the pasteboard (each change reads the markers once).
  struct CountingAccess : clipboard::PasteboardAccess {
    using PasteboardAccess::PasteboardAccess;
    bool has_secret_marker() override {
      bool marked = PasteboardAccess::has_secret_marker();
      ++seen;
      return marked;
    }
    std::uint32_t clipboard_sequence_number() override {
      ++counts_read;
      return PasteboardAccess::clipboard_sequence_number();
    }
    std::atomic<int> seen{0};
    std::atomic<int> counts_read{0};
  };
  struct CountingDispatcher : clipboard::ClipboardUpdateDispatcher {
    explicit CountingDispatcher(std::shared_ptr<clipboard::ClipboardUpdateDispatcher> inner)
        : inner(std::move(inner)) {}
    void dispatch(clipboard::ClipboardUpdate update) override {
      inner->dispatch(std::move(update));
      ++count;
    }
    void stop() override { inner->stop(); }
    std::shared_ptr<clipboard::ClipboardUpdateDispatcher> inner;
    std::atomic<int> count{0};
  };

  std::filesystem::path dir_;
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> config_;
  std::shared_ptr<CountingAccess> access_;
  std::shared_ptr<clipboard::ClipboardCaptureUpdateDispatcher> captures_;
  std::shared_ptr<CountingDispatcher> counter_;
  std::optional<clipboard::ClipboardMonitor> monitor_;
};

}  // namespace tavik::desktop_test
