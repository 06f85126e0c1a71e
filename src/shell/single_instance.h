// One running instance per user. The process that holds the instance lock in
// a private folder is the running instance and listens on a Unix socket
// beside it; a later launch hands it its arguments and working directory and
// ends. A launch that finds the lock held but cannot reach the instance ends
// with a message instead of becoming a second instance. Only peers of the
// same user are heard.
//
// This part needs no toolkit, so a second launch costs a socket round trip.
#pragma once

#include <chrono>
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
  // How long the running instance gives one peer to send its message.
  static constexpr std::chrono::milliseconds kPeerTimeout{1000};
  // How long a launch waits for the instance holding the lock to answer (it
  // may still be starting).
  static constexpr std::chrono::milliseconds kForwardTimeout{10000};
  // Peers served at once; more wait in the listen queue.
  static constexpr std::size_t kMaxPeers = 64;

  // The private folder for this user's socket and lock:
  // $XDG_RUNTIME_DIR/app.tavik, or, when the runtime directory is unset or
  // that folder cannot be made private, a folder of its own below /tmp.
  // Folders this user owns are narrowed to 0700.
  static std::expected<std::filesystem::path, std::string> private_dir(
      const std::string& xdg_runtime_dir);

  enum class Role { Primary, Forwarded };

  // Takes the instance lock in dir and listens there (Role::Primary; later
  // launches wait in the listen queue until serve()), or hands message to the
  // instance that holds the lock (Role::Forwarded). An error when the lock is
  // held and the instance does not answer within kForwardTimeout, or when
  // dir cannot be used.
  std::expected<Role, std::string> claim(const std::filesystem::path& dir,
                                         const InstanceMessage& message);
  // Serves later launches on a thread of its own, all at once, each within
  // kPeerTimeout; handler runs on that thread. Only after a Primary claim.
  std::expected<void, std::string> serve(Handler handler);
  // Stops serving and joins the thread: no handler call after it returns.
  void stop();
  // claim() and, when primary, serve().
  std::expected<Role, std::string> start(const std::filesystem::path& dir,
                                         const InstanceMessage& message, Handler handler);

  // The folder of the claim.
  const std::filesystem::path& dir() const { return dir_; }

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // Stops serving, removes the socket, then gives up the lock.
  ~SingleInstance();

 private:
  std::expected<void, std::string> listen_here();
  void serve_loop();

  std::filesystem::path dir_;
  std::filesystem::path socket_path_;
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  Handler handler_;
  std::thread thread_;
};

// What this launch hands a running instance: its arguments after the
// program's name and its working directory.
InstanceMessage instance_message(int argc, char** argv);

// Wire form (exposed for tests): 4-byte big-endian length, then JSON.
std::string encode_instance_message(const InstanceMessage& message);

}  // namespace tavik::shell
