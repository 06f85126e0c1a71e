/*
 * Carries out the desktop steps of a paste over the workspace and input services: finding the
 * front application, bringing it back and sending the keystroke. The trust state is asked afresh
 * at each use, not remembered.
 */
#include "paste/primitives.h"

namespace tavik::paste {

PastePrimitives::PastePrimitives(std::shared_ptr<platform::Workspace> workspace,
                                 std::shared_ptr<platform::Input> input)
    : workspace_(std::move(workspace)), input_(std::move(input)) {}

std::optional<std::int32_t> PastePrimitives::frontmost_application() {
  auto app = workspace_->frontmost_app();
  if (!app || app->pid <= 0) return std::nullopt;
  return app->pid;
}

std::int32_t PastePrimitives::self_pid() { return workspace_->self_pid(); }

std::expected<void, PrimitiveError> PastePrimitives::restore_foreground_application(
    std::int32_t pid) {
  // The program itself is refused as a target, as is a process that has ended. It may still end
  // before activate, hence the NotRunning case below.
  if (pid < 1 || pid == workspace_->self_pid() || !workspace_->is_running(pid)) {
    return std::unexpected(PrimitiveError::TargetUnavailable);
  }
  switch (workspace_->activate(pid)) {
    case platform::ActivationResult::Activated:
      return {};
    case platform::ActivationResult::NotRunning:
      return std::unexpected(PrimitiveError::TargetUnavailable);
    case platform::ActivationResult::Rejected:
      break;
  }
  return std::unexpected(PrimitiveError::ActivationRejected);
}

bool PastePrimitives::paste_permitted(bool wants_paste) {
  if (!wants_paste) return false;
  if (input_->is_trusted()) return true;
  // exchange answers the old value, so trust is requested once per object; later calls just answer
  // false.
  if (!prompted_.exchange(true)) input_->request_trust();
  return false;
}

std::expected<void, std::string> PastePrimitives::open_accessibility_settings() {
  if (auto error = input_->open_trust_settings()) return std::unexpected(*error);
  return {};
}

std::expected<void, PrimitiveError> PastePrimitives::send_paste_keystroke() {
  if (!input_->is_trusted()) {
    return std::unexpected(PrimitiveError::AccessibilityNotGranted);
  }
  // Press and release go out in one call, both with the modifier set, so the key is not left down
  // between two posts.
  const platform::KeyEvent events[] = {
      {platform::Key::V, true, kPasteModifier},
      {platform::Key::V, false, kPasteModifier},
  };
  if (!input_->post_key_events(events)) {
    return std::unexpected(PrimitiveError::KeyboardEventFailed);
  }
  return {};
}

std::uint32_t PastePrimitives::modifier_flags() { return input_->modifier_flags(); }

}  // namespace tavik::paste
