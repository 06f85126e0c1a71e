/*
 * Joins the real X11 clipboard to a store in a scratch folder and keeps the chain running for a
 * test. An update goes from the monitor through the counting dispatcher to the capture dispatcher,
 * which is given the store that rows() reads. Monitor and captures share one access object, so its
 * read counter covers both. The monitor starts last, once what it calls exists, and goes first.
 */
#include "capture_road.h"

#include <stdexcept>

#include "desktop_support.h"
#include "imaging/image.h"
#include "platform/lib_image_converter.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_pasteboard.h"
#include "store/data_paths.h"
#include "store/store.h"

namespace tavik::desktop_test {

CaptureRoad::CaptureRoad(const std::string& name, std::function<void()> on_stored)
    : dir_(scratch_path("road-" + name)) {
  // Rows left under the same name by an earlier run would upset the row counts.
  std::filesystem::remove_all(dir_);
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_));
  if (!opened) throw std::runtime_error(opened.error().message());
  store_ = std::make_shared<store::SharedStore>(std::move(opened->store));
  config_ = std::make_shared<config::SharedConfig>(config::AppConfig{});
  auto board = platform::x11::make_pasteboard();
  if (!board) throw std::runtime_error(board.error());
  access_ = std::make_shared<CountingAccess>(
      std::shared_ptr<platform::Pasteboard>(std::move(*board)),
      std::shared_ptr<platform::Workspace>(platform::x11::make_workspace()),
      std::make_shared<platform::LibImageConverter>());
  captures_ = std::make_shared<clipboard::ClipboardCaptureUpdateDispatcher>(
      std::nullopt, store_, config_, access_, std::make_shared<clipboard::SystemCaptureClock>(),
      on_stored ? std::make_shared<std::function<void()>>(std::move(on_stored)) : nullptr);
  counter_ = std::make_shared<CountingDispatcher>(captures_);
  auto monitor = clipboard::ClipboardMonitor::spawn(counter_, access_);
  if (!monitor) throw std::runtime_error(monitor.error().message());
  monitor_.emplace(std::move(*monitor));
}

CaptureRoad::~CaptureRoad() {
  monitor_.reset();
  // Captures still under way get up to five seconds to finish before their folder is removed.
  captures_->wait_until_idle(std::chrono::seconds(5));
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<store::ClipboardItem> CaptureRoad::rows() {
  // A failed search also comes back as an empty list, and at most 1000 rows are asked for.
  auto items = store_->lock()->search_history("", std::nullopt, 1000);
  return items ? *items : std::vector<store::ClipboardItem>{};
}

}  // namespace tavik::desktop_test
