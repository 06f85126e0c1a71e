// An in-memory set of running applications for tests.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "platform/workspace.h"

namespace tavik::platform::fake {

class FakeWorkspace : public Workspace {
 public:
  FakeWorkspace();

  void set_frontmost(std::optional<FrontmostApp> app);
  void set_self(std::optional<std::string> app_id, std::int32_t pid);
  void set_running(std::int32_t pid, bool running);
  // Every later activation answers Rejected (for a running process).
  void set_reject_activation(bool reject);
  // The pids that activate() accepted, in order; an accepted activation also
  // makes that process frontmost.
  std::vector<std::int32_t> activations() const;

  std::optional<FrontmostApp> frontmost_app() override;
  std::optional<std::string> self_app_id() override;
  std::int32_t self_pid() override;
  bool is_running(std::int32_t pid) override;
  ActivationResult activate(std::int32_t pid) override;

 private:
  mutable std::mutex mutex_;
  std::optional<FrontmostApp> frontmost_;
  std::optional<std::string> self_app_id_;
  std::int32_t self_pid_;
  std::set<std::int32_t> running_;
  bool reject_ = false;
  std::vector<std::int32_t> activations_;
};

}  // namespace tavik::platform::fake
