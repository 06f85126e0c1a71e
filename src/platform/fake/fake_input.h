// In-memory keyboard and permission state for tests: posted key events are
// logged, the modifier state is scripted.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/input.h"

namespace tavik::platform::fake {

class FakeInput : public Input {
 public:
  void set_trusted(bool trusted);
  void set_post_fails(bool fails);
  // The modifier state: each read takes the next scripted value, and the last
  // one stays once the script is used up.
  void script_modifier_flags(std::vector<std::uint32_t> flags);
  void set_input_press_count(std::optional<std::uint64_t> count);
  void set_open_settings_error(std::optional<std::string> error);

  std::vector<KeyEvent> posted() const;
  int trust_requests() const;
  int modifier_reads() const;
  int settings_opened() const;

  bool post_key_events(std::span<const KeyEvent> events) override;
  std::uint32_t modifier_flags() override;
  std::optional<std::uint64_t> input_press_count() override;
  bool is_trusted() override;
  void request_trust() override;
  std::optional<std::string> open_trust_settings() override;

 private:
  mutable std::mutex mutex_;
  bool trusted_ = true;
  bool post_fails_ = false;
  std::deque<std::uint32_t> flags_{0};
  std::optional<std::uint64_t> press_count_ = 0;
  std::optional<std::string> open_error_;
  std::vector<KeyEvent> posted_;
  int trust_requests_ = 0;
  int modifier_reads_ = 0;
  int settings_opened_ = 0;
};

}  // namespace tavik::platform::fake
