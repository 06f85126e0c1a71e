/*
 * Keeps the offered forms, a change count and logs of reads and writes in memory, and calls the
 * subscribers from copy(), write() and signal(). Direct reads and those of a Reading both end in
 * read(), which counts the request before it looks for the form. Content and subscribers have
 * separate mutexes, and the content mutex is released before notify(), so a callback can read the
 * pasteboard at once. Readings and subscriptions hold a plain pointer to the pasteboard and must
 * not outlive it.
 */
#include "platform/fake/fake_pasteboard.h"

namespace tavik::platform::fake {

FakeForm text_form(std::string_view type, std::string_view text) {
  return {std::string(type), std::vector<std::uint8_t>(text.begin(), text.end())};
}

FakeForm data_form(std::string_view type, std::vector<std::uint8_t> bytes) {
  return {std::string(type), std::move(bytes)};
}

FakeForm unreadable_form(std::string_view type) { return {std::string(type), std::nullopt}; }

class FakePasteboard::Subscription : public ChangeSubscription {
 public:
  Subscription(FakePasteboard* owner, int id) : owner_(owner), id_(id) {}
  ~Subscription() override {
    std::lock_guard lock(owner_->subscribers_mutex_);
    owner_->subscribers_.erase(id_);
  }

 private:
  FakePasteboard* owner_;
  int id_;
};

// The list of types is fixed when the reading begins, but the bytes come from the pasteboard's
// current content at each read. A copy made in between shows up as different or unavailable data,
// not in types().
class FakePasteboard::Reading : public PasteboardReading {
 public:
  Reading(FakePasteboard* owner, std::vector<std::string> types, ReadBounds bounds)
      : owner_(owner), types_(std::move(types)), bounds_(bounds) {}

  const std::vector<std::string>& types() const override { return types_; }

  std::expected<std::string, ReadStop> read_string(std::string_view type,
                                                   std::size_t max_bytes) override {
    auto bytes = read_data(type, max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
  }

  std::expected<std::vector<std::uint8_t>, ReadStop> read_data(std::string_view type,
                                                               std::size_t max_bytes) override {
    // The hook is copied out and run without the mutex, because it may call copy() or another
    // method that takes it.
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard lock(owner_->mutex_);
      hook = owner_->read_hook_;
    }
    if (hook) hook(type);
    // Both bounds are checked after the hook, so a hook that sets the flag or sleeps past the
    // deadline stops this very read. Cancelled wins when both apply, and a stopped read is not
    // counted.
    if (bounds_.cancelled != nullptr && bounds_.cancelled->load()) {
      return std::unexpected(ReadStop::Cancelled);
    }
    if (std::chrono::steady_clock::now() >= bounds_.deadline) {
      return std::unexpected(ReadStop::TimedOut);
    }
    auto bytes = owner_->read(type);
    if (!bytes) return std::unexpected(ReadStop::Unavailable);
    // The limit is inclusive: with max_bytes 4, four bytes pass and five give TooLarge. The read
    // has been counted by then.
    if (bytes->size() > max_bytes) return std::unexpected(ReadStop::TooLarge);
    return std::move(*bytes);
  }

 private:
  FakePasteboard* owner_;
  std::vector<std::string> types_;
  ReadBounds bounds_;
};

void FakePasteboard::copy(std::vector<FakeForm> forms, bool signal) {
  {
    std::lock_guard lock(mutex_);
    forms_ = std::move(forms);
    // The count is unsigned: after set_change_count(0xFFFFFFFF) the next copy takes it to 0.
    ++change_count_;
  }
  if (signal) notify();
}

void FakePasteboard::set_change_count(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  change_count_ = count;
}

void FakePasteboard::signal() { notify(); }

void FakePasteboard::fail_next_write(bool touched) {
  std::lock_guard lock(mutex_);
  fail_next_touched_ = touched;
}

std::vector<std::vector<PasteboardOffer>> FakePasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int FakePasteboard::reads_of(std::string_view type) const {
  std::lock_guard lock(mutex_);
  auto it = reads_.find(type);
  return it == reads_.end() ? 0 : it->second;
}

int FakePasteboard::total_reads() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [type, count] : reads_) total += count;
  return total;
}

std::size_t FakePasteboard::subscriber_count() const {
  std::lock_guard lock(subscribers_mutex_);
  return subscribers_.size();
}

std::uint32_t FakePasteboard::change_count() {
  std::lock_guard lock(mutex_);
  return change_count_;
}

int FakePasteboard::listings() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

void FakePasteboard::set_read_hook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(mutex_);
  read_hook_ = std::move(hook);
}

std::expected<std::unique_ptr<PasteboardReading>, ReadStop> FakePasteboard::begin_reading(
    const ReadBounds& bounds) {
  // The bounds are only stored here, so a reading can begin past its deadline and fail at its
  // first read.
  return std::make_unique<Reading>(this, types(), bounds);
}

std::vector<std::string> FakePasteboard::types() {
  std::lock_guard lock(mutex_);
  ++listings_;
  std::vector<std::string> out;
  for (const auto& form : forms_) out.push_back(form.type);
  return out;
}

std::optional<std::vector<std::uint8_t>> FakePasteboard::read(std::string_view type) {
  std::lock_guard lock(mutex_);
  ++reads_[std::string(type)];
  for (const auto& form : forms_) {
    // The first form of this type decides. If it is unreadable the result is nullopt, even when a
    // later duplicate has bytes.
    if (form.type == type) return form.bytes;
  }
  return std::nullopt;
}

std::optional<std::string> FakePasteboard::read_string(std::string_view type) {
  auto bytes = read(type);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<std::uint8_t>> FakePasteboard::read_data(std::string_view type) {
  return read(type);
}

std::expected<std::uint32_t, PasteboardWriteFailure> FakePasteboard::write(
    const std::vector<PasteboardOffer>& offers) {
  std::optional<bool> failing;
  std::uint32_t count;
  {
    std::lock_guard lock(mutex_);
    failing = fail_next_touched_;
    // The scripted failure is used up by this write, whichever kind it is. An empty value lets the
    // write succeed, false fails it before anything changes, and true fails it after the old
    // content is gone.
    fail_next_touched_.reset();
    if (failing && !*failing) return std::unexpected(PasteboardWriteFailure{false, 0});
    forms_.clear();
    if (!failing) {
      for (const auto& offer : offers) forms_.push_back({offer.type, offer.bytes});
    }
    // Taken under the lock, so the caller gets the count of this write even if a callback changes
    // the content before the return.
    count = ++change_count_;
    // A touched failure is logged as an empty entry: it keeps its place in the order without
    // listing offers that never arrived.
    writes_.push_back(failing ? std::vector<PasteboardOffer>{} : offers);
  }
  notify();
  if (failing) return std::unexpected(PasteboardWriteFailure{true, count});
  return count;
}

std::unique_ptr<ChangeSubscription> FakePasteboard::subscribe_changes(
    std::function<void()> on_change) {
  std::lock_guard lock(subscribers_mutex_);
  int id = next_subscriber_++;
  subscribers_.emplace(id, std::move(on_change));
  return std::make_unique<Subscription>(this, id);
}

void FakePasteboard::notify() {
  // The mutex is held while the callbacks run and is not recursive. A callback must therefore not
  // subscribe, destroy a subscription or cause another notification, as write() does.
  std::lock_guard lock(subscribers_mutex_);
  for (auto& [id, callback] : subscribers_) callback();
}

}  // namespace tavik::platform::fake
