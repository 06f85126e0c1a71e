// An in-memory pasteboard that tests drive: other applications' copies are
// set with copy(), the program's own writes are logged, reads can be made to
// fail, and every change signals the subscribers like a real pasteboard would.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace tavik::platform::fake {

// One offered form; nullopt bytes list the form but fail every read of it.
struct FakeForm {
  std::string type;
  std::optional<std::vector<std::uint8_t>> bytes;
};

FakeForm text_form(std::string_view type, std::string_view text);
FakeForm data_form(std::string_view type, std::vector<std::uint8_t> bytes);
FakeForm unreadable_form(std::string_view type);

class FakePasteboard : public Pasteboard {
 public:
  // Another application's copy: replaces the content, advances the change
  // count by one and signals the subscribers (unless `signal` is false).
  void copy(std::vector<FakeForm> forms, bool signal = true);
  // Sets the change count without touching the content (for wrap-around).
  void set_change_count(std::uint32_t count);
  // Signals the subscribers without any change (a spurious wake-up).
  void signal();

  // The next write fails with this failure; a touched failure clears the
  // content and advances the change count first.
  void fail_next_write(bool touched);
  // Every successful or touched write, in order.
  std::vector<std::vector<PasteboardOffer>> writes() const;
  // How many reads (string or data) asked for this form.
  int reads_of(std::string_view type) const;
  int total_reads() const;
  // How many times the offered forms were listed (types() or a reading).
  int listings() const;
  std::size_t subscriber_count() const;
  // Runs before every read of a reading (say, to copy something meanwhile or
  // to stand for a slow owner).
  void set_read_hook(std::function<void(std::string_view type)> hook);

  std::uint32_t change_count() override;
  std::vector<std::string> types() override;
  std::optional<std::string> read_string(std::string_view type) override;
  std::optional<std::vector<std::uint8_t>> read_data(std::string_view type) override;
  std::expected<std::unique_ptr<PasteboardReading>, ReadStop> begin_reading(
      const ReadBounds& bounds) override;
  std::expected<std::uint32_t, PasteboardWriteFailure> write(
      const std::vector<PasteboardOffer>& offers) override;
  std::unique_ptr<ChangeSubscription> subscribe_changes(std::function<void()> on_change) override;

 private:
  class Subscription;
  class Reading;
  std::optional<std::vector<std::uint8_t>> read(std::string_view type);
  void notify();

  mutable std::mutex mutex_;
  std::vector<FakeForm> forms_;
  std::uint32_t change_count_ = 1;
  std::optional<bool> fail_next_touched_;
  std::vector<std::vector<PasteboardOffer>> writes_;
  std::map<std::string, int, std::less<>> reads_;
  int listings_ = 0;
  std::function<void(std::string_view)> read_hook_;

  mutable std::mutex subscribers_mutex_;
  std::map<int, std::function<void()>> subscribers_;
  int next_subscriber_ = 0;
};

}  // namespace tavik::platform::fake
