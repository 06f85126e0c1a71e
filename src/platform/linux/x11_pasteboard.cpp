#include "platform/linux/x11_pasteboard.h"

#include <algorithm>
#include <mutex>

#include "platform/linux/clipboard_forms.h"
#include "platform/linux/clipboard_watch.h"
#include "platform/linux/selection_owner.h"
#include "platform/linux/selection_reader.h"

namespace tavik::platform::x11 {
namespace {

// The bounds of the plain reads that name none (a look at the forms, a read
// outside any capture).
constexpr auto kPlainReadDeadline = std::chrono::seconds(5);
// How long leaving the program waits for a clipboard manager to take a copy.
constexpr auto kHandOverWait = std::chrono::milliseconds(2000);
// The body of a file list target is only looked into for file: URIs.
constexpr std::size_t kFileListCeiling = std::size_t{1} << 20;

ReadStop stop_for(const ReadError& error) {
  switch (error.failure) {
    case ReadFailure::TimedOut:
      return ReadStop::TimedOut;
    case ReadFailure::TooLarge:
      return ReadStop::TooLarge;
    case ReadFailure::Cancelled:
      return ReadStop::Cancelled;
    case ReadFailure::NoConnection:
    case ReadFailure::NoOwner:
    case ReadFailure::Refused:
      break;
  }
  return ReadStop::Unavailable;
}

class WatchSubscription : public ChangeSubscription {
 public:
  WatchSubscription(ClipboardWatch& watch, int id) : watch_(watch), id_(id) {}
  ~WatchSubscription() override { watch_.unsubscribe(id_); }

 private:
  ClipboardWatch& watch_;
  int id_;
};

// One reading on the calling thread's connection: TARGETS is asked for once,
// and every read of it shares the deadline. It must stay on the thread that
// began it.
class X11Reading : public PasteboardReading {
 public:
  X11Reading(Connection& connection, const ReadBounds& bounds)
      : reader_(connection, "CLIPBOARD", kReadTimeout, bounds.deadline, bounds.cancelled) {}

  // Lists the targets and the forms they give.
  std::expected<void, ReadStop> begin() {
    auto targets = reader_.targets();
    if (!targets) {
      ReadFailure failure = targets.error().failure;
      if (failure == ReadFailure::NoOwner || failure == ReadFailure::Refused) return {};
      return std::unexpected(stop_for(targets.error()));
    }
    targets_ = std::move(*targets);
    bool file_uris = false;
    for (const std::string& target : targets_) {
      if (!is_file_list_target(target)) continue;
      auto body = reader_.read(target, kFileListCeiling);
      if (body && reply_in_kind(target, body->type, body->format) && names_file_uri(body->bytes)) {
        file_uris = true;
      }
      if (!body && (body.error().failure == ReadFailure::TimedOut ||
                    body.error().failure == ReadFailure::Cancelled)) {
        return std::unexpected(stop_for(body.error()));
      }
    }
    types_ = types_for_targets(targets_, file_uris);
    return {};
  }

  const std::vector<std::string>& types() const override { return types_; }

  std::expected<std::string, ReadStop> read_string(std::string_view type,
                                                   std::size_t max_bytes) override {
    std::string text;
    auto read =
        read_first(type, max_bytes, [&](const SelectionData& data, std::string_view target) {
          text = selection_text(target, data.type, data.bytes);
        });
    if (!read) return std::unexpected(read.error());
    return text;
  }

  std::expected<std::vector<std::uint8_t>, ReadStop> read_data(std::string_view type,
                                                               std::size_t max_bytes) override {
    std::optional<std::vector<std::uint8_t>> bytes;
    auto read = read_first(type, max_bytes, [&](const SelectionData& data, std::string_view) {
      bytes.emplace(data.bytes.begin(), data.bytes.end());
    });
    if (!read) return std::unexpected(read.error());
    return std::move(*bytes);
  }

 private:
  // Reads the offered targets of a form, best first, and hands the first
  // answer in the kind asked for to accept; an answer of another kind counts
  // as a refusal. A hung owner, a deadline, a cancel or an answer past the
  // ceiling ends the read at once.
  template <typename Accept>
  std::expected<void, ReadStop> read_first(std::string_view type, std::size_t max_bytes,
                                           Accept accept) {
    for (const std::string& target : targets_for_type(type)) {
      if (std::find(targets_.begin(), targets_.end(), target) == targets_.end()) continue;
      auto data = reader_.read(target, max_bytes);
      if (!data) {
        ReadStop stop = stop_for(data.error());
        if (stop != ReadStop::Unavailable) return std::unexpected(stop);
        continue;
      }
      if (!reply_in_kind(target, data->type, data->format)) continue;
      if (data->type == "COMPOUND_TEXT") continue;  // no decoder for it
      accept(*data, target);
      return {};
    }
    return std::unexpected(ReadStop::Unavailable);
  }

  SelectionReader reader_;
  std::vector<std::string> targets_;
  std::vector<std::string> types_;
};

class X11Pasteboard : public Pasteboard {
 public:
  explicit X11Pasteboard(std::unique_ptr<ClipboardWatch> watch) : watch_(std::move(watch)) {}

  ~X11Pasteboard() override {
    // What the program put on the clipboard outlives it when a clipboard
    // manager takes a copy; then the serving thread and the watch end.
    std::lock_guard lock(owner_mutex_);
    if (owner_ && owner_->owns().value_or(false)) owner_->hand_over(kHandOverWait);
    owner_.reset();
    watch_.reset();
  }

  std::uint32_t change_count() override { return watch_->count(); }

  std::vector<std::string> types() override {
    auto reading = begin_reading(plain_bounds());
    if (!reading) return {};
    return (*reading)->types();
  }

  std::optional<std::string> read_string(std::string_view type) override {
    auto reading = begin_reading(plain_bounds());
    if (!reading) return std::nullopt;
    auto text = (*reading)->read_string(type, kDefaultReadCeiling);
    if (!text) return std::nullopt;
    return std::move(*text);
  }

  std::optional<std::vector<std::uint8_t>> read_data(std::string_view type) override {
    auto reading = begin_reading(plain_bounds());
    if (!reading) return std::nullopt;
    auto bytes = (*reading)->read_data(type, kDefaultReadCeiling);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

  std::expected<std::unique_ptr<PasteboardReading>, ReadStop> begin_reading(
      const ReadBounds& bounds) override {
    auto connection = thread_connection();
    if (!connection) return std::unexpected(ReadStop::Unavailable);
    auto reading = std::make_unique<X11Reading>(**connection, bounds);
    if (auto begun = reading->begin(); !begun) return std::unexpected(begun.error());
    return reading;
  }

  std::expected<std::uint32_t, PasteboardWriteFailure> write(
      const std::vector<PasteboardOffer>& offers) override {
    SelectionOwner* owner = clipboard_owner();
    if (owner == nullptr) return std::unexpected(PasteboardWriteFailure{false, 0});
    std::uint32_t before = watch_->count();
    auto owned = owner->own(forms_for_offers(offers));
    if (!owned) return std::unexpected(PasteboardWriteFailure{false, 0});
    // The change is counted as soon as it is made: nothing waits for the
    // server's notice of it.
    return watch_->count_own_change(owned->window, owned->time, before);
  }

  std::unique_ptr<ChangeSubscription> subscribe_changes(std::function<void()> on_change) override {
    return std::make_unique<WatchSubscription>(*watch_, watch_->subscribe(std::move(on_change)));
  }

 private:
  static ReadBounds plain_bounds() {
    return ReadBounds{std::chrono::steady_clock::now() + kPlainReadDeadline, nullptr};
  }

  SelectionOwner* clipboard_owner() {
    std::lock_guard lock(owner_mutex_);
    if (!owner_) {
      auto started = SelectionOwner::start("CLIPBOARD");
      if (!started) return nullptr;
      owner_ = std::move(*started);
    }
    return owner_.get();
  }

  std::unique_ptr<ClipboardWatch> watch_;
  std::mutex owner_mutex_;
  std::unique_ptr<SelectionOwner> owner_;
};

}  // namespace

std::expected<std::unique_ptr<Pasteboard>, std::string> make_pasteboard() {
  auto watch = ClipboardWatch::start();
  if (!watch) return std::unexpected(watch.error());
  return std::make_unique<X11Pasteboard>(std::move(*watch));
}

}  // namespace tavik::platform::x11
