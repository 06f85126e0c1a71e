/*
 * Hands out monitors that report back to the factory that made them: each counts its own removal
 * and reads the press count from its owner, which must outlive it. The caller owns the monitor,
 * and the factory keeps only a plain pointer to the latest one.
 */
#include "platform/fake/fake_modifier_monitor.h"

namespace tavik::platform::fake {

class FakeModifierMonitors::Monitor : public ModifierMonitor {
 public:
  Monitor(FakeModifierMonitors& owner, ModifierChangeHandler handler)
      : owner_(owner), handler_(std::move(handler)) {}
  ~Monitor() override {
    ++owner_.removals;
    if (owner_.log) owner_.log->push_back("remove double-tap monitor");
    // When a second monitor was installed before the first is destroyed, the second stays live.
    if (owner_.live_ == this) owner_.live_ = nullptr;
  }
  std::uint64_t press_count() const override { return owner_.press_count; }
  void play(const ModifierChange& change) { handler_(change); }

 private:
  FakeModifierMonitors& owner_;
  ModifierChangeHandler handler_;
};

std::expected<std::unique_ptr<ModifierMonitor>, std::string> FakeModifierMonitors::install(
    ModifierChangeHandler handler) {
  if (install_error) return std::unexpected(*install_error);
  ++installs;
  if (log) log->push_back("install double-tap monitor");
  auto monitor = std::make_unique<Monitor>(*this, std::move(handler));
  live_ = monitor.get();
  return monitor;
}

void FakeModifierMonitors::play(const ModifierChange& change) {
  if (live_) live_->play(change);
}

}  // namespace tavik::platform::fake
