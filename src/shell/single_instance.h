// One running instance per user: the first process listens on a Unix socket in a
// private directory; a later launch hands it its arguments and working directory
// and ends. Only peers of the same user are heard.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavik::shell {

struct InstanceMessage {
  std::vector<std::string> argv;
  std::string cwd;
};

class SingleInstance {
 public:
  using Handler = std::function<void(const InstanceMessage&)>;

  static constexpr std::size_t kMaxMessageBytes = 1 << 20;
  static constexpr int kPeerTimeoutMs = 2000;

  // The private directory for this user: $XDG_RUNTIME_DIR/app.tavik, or a
  // per-uid directory below /tmp when the runtime directory is unset.
  static std::filesystem::path default_dir(const std::string& xdg_runtime_dir);

  enum class Role { Primary, Forwarded };

  // Forwards message to a running instance (Role::Forwarded) or becomes the
  // running instance (Role::Primary) and serves later launches on a thread of its
  // own, calling handler there. Creates dir with mode 0700 and refuses a
  // directory that another user owns or others can enter.
  std::expected<Role, std::string> start(const std::filesystem::path& dir,
                                         const InstanceMessage& message, Handler handler);

  ~SingleInstance();

 private:
  void serve();
  void serve_one(int fd);
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  Handler handler_;
  std::thread thread_;
};

// Wire form (exposed for tests): 4-byte big-endian length, then JSON.
std::string encode_instance_message(const InstanceMessage& message);

}  // namespace tavik::shell
