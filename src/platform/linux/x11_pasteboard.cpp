#include "platform/linux/x11_pasteboard.h"

#include <algorithm>

#include "platform/linux/clipboard_forms.h"
#include "platform/linux/clipboard_watch.h"
#include "platform/linux/selection_owner.h"
#include "platform/linux/selection_reader.h"

namespace tavik::platform::x11 {
namespace {

// How long a write waits for the watch to see its own change. The change
// comes back within milliseconds; the bound only matters on a busy machine,
// where answering before it is seen would give an earlier change's count.
constexpr std::chrono::milliseconds kOwnChangeWait{5000};

class WatchSubscription : public ChangeSubscription {
 public:
  WatchSubscription(ClipboardWatch& watch, int id) : watch_(watch), id_(id) {}
  ~WatchSubscription() override { watch_.unsubscribe(id_); }

 private:
  ClipboardWatch& watch_;
  int id_;
};

class X11Pasteboard : public Pasteboard {
 public:
  explicit X11Pasteboard(ClipboardWatch& watch) : watch_(watch) {}

  std::uint32_t change_count() override { return watch_.count(); }

  std::vector<std::string> types() override {
    auto connection = thread_connection();
    if (!connection) return {};
    SelectionReader reader(**connection, "CLIPBOARD");
    auto targets = reader.targets();
    if (!targets) return {};
    bool file_uris = false;
    for (const std::string& target : *targets) {
      if (!is_file_list_target(target)) continue;
      auto body = reader.read(target);
      if (body && names_file_uri(body->bytes)) file_uris = true;
    }
    return types_for_targets(*targets, file_uris);
  }

  std::optional<std::string> read_string(std::string_view type) override {
    std::optional<std::string> text;
    read_first(type, [&](const SelectionData& data) {
      text = selection_text(data.type, data.bytes);
      return text.has_value();
    });
    return text;
  }

  std::optional<std::vector<std::uint8_t>> read_data(std::string_view type) override {
    std::optional<std::vector<std::uint8_t>> bytes;
    read_first(type, [&](const SelectionData& data) {
      bytes.emplace(data.bytes.begin(), data.bytes.end());
      return true;
    });
    return bytes;
  }

  std::expected<std::uint32_t, PasteboardWriteFailure> write(
      const std::vector<PasteboardOffer>& offers) override {
    auto owner = SelectionOwner::clipboard();
    if (!owner) return std::unexpected(PasteboardWriteFailure{false, 0});
    std::uint32_t before = watch_.count();
    auto owned = (*owner)->own(forms_for_offers(offers));
    if (!owned) return std::unexpected(PasteboardWriteFailure{false, 0});
    std::optional<std::uint32_t> count =
        watch_.count_after_owner(owned->window, owned->time, before, kOwnChangeWait);
    return count.value_or(watch_.count());
  }

  std::unique_ptr<ChangeSubscription> subscribe_changes(std::function<void()> on_change) override {
    return std::make_unique<WatchSubscription>(watch_, watch_.subscribe(std::move(on_change)));
  }

 private:
  // Reads the offered targets of a form, best first, until accept takes one.
  template <typename Accept>
  void read_first(std::string_view type, Accept accept) {
    auto connection = thread_connection();
    if (!connection) return;
    SelectionReader reader(**connection, "CLIPBOARD");
    auto offered = reader.targets();
    if (!offered) return;
    for (const std::string& target : targets_for_type(type)) {
      if (std::find(offered->begin(), offered->end(), target) == offered->end()) continue;
      auto data = reader.read(target);
      if (!data) {
        if (data.error().failure == ReadFailure::TimedOut) return;  // a hung owner
        continue;
      }
      if (data->type == "COMPOUND_TEXT") continue;  // no decoder for it
      if (accept(*data)) return;
    }
  }

  ClipboardWatch& watch_;
};

}  // namespace

std::expected<std::unique_ptr<Pasteboard>, std::string> make_pasteboard() {
  auto watch = ClipboardWatch::instance();
  if (!watch) return std::unexpected(watch.error());
  return std::make_unique<X11Pasteboard>(**watch);
}

}  // namespace tavik::platform::x11
