/*
 * Plays the keyboard for the code under test: the setters fix what the Input overrides will
 * answer, and the overrides record what was asked of them for the test to read back. Both sides
 * share one mutex, held for the whole of each method, so a test may change the script on one
 * thread while another is reading it. The getters return copies, which later posts do not alter.
 */
#include "platform/fake/fake_input.h"

namespace tavik::platform::fake {

void FakeInput::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void FakeInput::set_post_fails(bool fails) {
  std::lock_guard lock(mutex_);
  post_fails_ = fails;
}

void FakeInput::script_modifier_flags(std::vector<std::uint32_t> flags) {
  std::lock_guard lock(mutex_);
  flags_.assign(flags.begin(), flags.end());
  // Keeps the script non-empty, since modifier_flags() calls front() without a check. An empty
  // script therefore reads as no modifier held.
  if (flags_.empty()) flags_.push_back(0);
}

void FakeInput::set_input_press_count(std::optional<std::uint64_t> count) {
  std::lock_guard lock(mutex_);
  press_count_ = count;
}

void FakeInput::set_open_settings_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(error);
}

std::vector<KeyEvent> FakeInput::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

int FakeInput::trust_requests() const {
  std::lock_guard lock(mutex_);
  return trust_requests_;
}

int FakeInput::modifier_reads() const {
  std::lock_guard lock(mutex_);
  return modifier_reads_;
}

int FakeInput::settings_opened() const {
  std::lock_guard lock(mutex_);
  return settings_opened_;
}

bool FakeInput::post_key_events(std::span<const KeyEvent> events) {
  std::lock_guard lock(mutex_);
  // A scripted failure logs nothing, so posted() never holds part of a refused batch.
  if (post_fails_) return false;
  posted_.insert(posted_.end(), events.begin(), events.end());
  return true;
}

std::uint32_t FakeInput::modifier_flags() {
  std::lock_guard lock(mutex_);
  ++modifier_reads_;
  std::uint32_t flags = flags_.front();
  // With the script {kControl, 0}, the first read gives kControl and each later one gives 0.
  if (flags_.size() > 1) flags_.pop_front();
  return flags;
}

std::optional<std::uint64_t> FakeInput::input_press_count() {
  std::lock_guard lock(mutex_);
  return press_count_;
}

bool FakeInput::is_trusted() {
  std::lock_guard lock(mutex_);
  return trusted_;
}

void FakeInput::request_trust() {
  std::lock_guard lock(mutex_);
  ++trust_requests_;
}

std::optional<std::string> FakeInput::open_trust_settings() {
  std::lock_guard lock(mutex_);
  ++settings_opened_;
  return open_error_;
}

}  // namespace tavik::platform::fake
