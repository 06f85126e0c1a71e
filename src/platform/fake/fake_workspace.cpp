/*
 * Models which processes run, which one is in front and which one is the program itself, all under
 * one mutex. These meet in activate(), which checks the running set, then the scripted refusal,
 * and only then logs the request and moves the front.
 */
#include "platform/fake/fake_workspace.h"

namespace tavik::platform::fake {

FakeWorkspace::FakeWorkspace() : self_app_id_("app.tavik"), self_pid_(4242) {
  running_.insert(self_pid_);
}

void FakeWorkspace::set_frontmost(std::optional<FrontmostApp> app) {
  std::lock_guard lock(mutex_);
  // An application put in front also counts as running, so activate() can return to it later. A
  // pid of 0 or below is not added.
  if (app && app->pid > 0) running_.insert(app->pid);
  frontmost_ = std::move(app);
}

void FakeWorkspace::set_self(std::optional<std::string> app_id, std::int32_t pid) {
  std::lock_guard lock(mutex_);
  self_app_id_ = std::move(app_id);
  self_pid_ = pid;
  running_.insert(pid);
}

void FakeWorkspace::set_running(std::int32_t pid, bool running) {
  std::lock_guard lock(mutex_);
  if (running) {
    running_.insert(pid);
  } else {
    // The front application is left as it is, even when it is the process that stopped.
    running_.erase(pid);
  }
}

void FakeWorkspace::set_reject_activation(bool reject) {
  std::lock_guard lock(mutex_);
  reject_ = reject;
}

std::vector<std::int32_t> FakeWorkspace::activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

std::optional<FrontmostApp> FakeWorkspace::frontmost_app() {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

std::optional<std::string> FakeWorkspace::self_app_id() {
  std::lock_guard lock(mutex_);
  return self_app_id_;
}

std::int32_t FakeWorkspace::self_pid() {
  std::lock_guard lock(mutex_);
  return self_pid_;
}

bool FakeWorkspace::is_running(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  return running_.contains(pid);
}

ActivationResult FakeWorkspace::activate(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  if (!running_.contains(pid)) return ActivationResult::NotRunning;
  if (reject_) return ActivationResult::Rejected;
  activations_.push_back(pid);
  // An app id is known only for the process already in front, so activating another pid leaves the
  // id empty.
  frontmost_ =
      FrontmostApp{pid, frontmost_ && frontmost_->pid == pid ? frontmost_->app_id : std::nullopt};
  return ActivationResult::Activated;
}

}  // namespace tavik::platform::fake
