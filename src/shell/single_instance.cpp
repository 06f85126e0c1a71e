#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

namespace tavik::shell {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits until fd is ready for events or the deadline passes.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const char* data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!wait_fd(fd, POLLIN, deadline)) return false;
    ssize_t r = ::recv(fd, data, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::expected<void, std::string> private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text(("cannot create " + dir.string()).c_str()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir.c_str()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a directory");
  if (st.st_uid != ::getuid()) return std::unexpected(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) return std::unexpected(dir.string() + " is open to other users");
  return {};
}

int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r != 0 && errno == EINPROGRESS &&
      wait_fd(fd, POLLOUT, Clock::now() + std::chrono::seconds(2))) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    r = err == 0 ? 0 : -1;
  }
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the message and waits for the running instance's acknowledgement.
bool forward(int fd, const InstanceMessage& message) {
  // The running instance serves one peer at a time and drops a stalled one after
  // its own timeout, so wait longer than that.
  auto deadline = Clock::now() + std::chrono::milliseconds(3 * SingleInstance::kPeerTimeoutMs);
  std::string wire = encode_instance_message(message);
  char ack = 0;
  bool ok = write_all(fd, wire.data(), wire.size(), deadline) && read_all(fd, &ack, 1, deadline) &&
            ack == 'k';
  ::close(fd);
  return ok;
}

}  // namespace

std::string encode_instance_message(const InstanceMessage& message) {
  std::string body = nlohmann::json{{"argv", message.argv}, {"cwd", message.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  std::string wire{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                   static_cast<char>(n >> 8), static_cast<char>(n)};
  return wire + body;
}

std::filesystem::path SingleInstance::default_dir(const std::string& xdg_runtime_dir) {
  if (!xdg_runtime_dir.empty() && xdg_runtime_dir.front() == '/')
    return std::filesystem::path(xdg_runtime_dir) / "app.tavik";
  return "/tmp/app.tavik-" + std::to_string(::getuid());
}

std::expected<SingleInstance::Role, std::string> SingleInstance::start(
    const std::filesystem::path& dir, const InstanceMessage& message, Handler handler) {
  if (auto ok = private_dir(dir); !ok) return std::unexpected(ok.error());
  socket_path_ = dir / "instance.sock";
  if (socket_path_.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return std::unexpected("socket path " + socket_path_.string() + " is too long");
  auto lock_path = dir / "instance.lock";

  // Two launches at once: the one holding the lock becomes the instance; the
  // other retries connecting until the socket answers.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (int fd = connect_to(socket_path_); fd >= 0) {
      if (forward(fd, message)) return Role::Forwarded;
      return std::unexpected("the running instance did not answer");
    }
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
      return std::unexpected(errno_text(("cannot open " + lock_path.string()).c_str()));
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    ::close(lock_fd_);
    lock_fd_ = -1;
    ::usleep(20000);
  }
  if (lock_fd_ < 0) return std::unexpected("another instance is starting and does not answer");

  ::unlink(socket_path_.c_str());  // left by an instance that ended abnormally
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
  mode_t old = ::umask(077);
  int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0)
    return std::unexpected(errno_text(("cannot bind " + socket_path_.string()).c_str()));
  if (::listen(listen_fd_, 8) != 0) return std::unexpected(errno_text("listen"));
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve(); });
  return Role::Primary;
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    char c = 'q';
    (void)!::write(stop_pipe_[1], &c, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
  }
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "Single-instance listener stopped: " << std::strerror(errno) << "\n";
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    try {
      serve_one(fd);
    } catch (const std::exception& e) {
      std::cerr << "Single-instance request failed: " << e.what() << "\n";
    }
    ::close(fd);
  }
}

void SingleInstance::serve_one(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    std::cerr << "Single-instance request refused: peer uid " << cred.uid << " is not ours\n";
    return;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
  unsigned char head[4];
  if (!read_all(fd, reinterpret_cast<char*>(head), 4, deadline)) return;
  std::size_t n = std::size_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  if (n > kMaxMessageBytes) {
    std::cerr << "Single-instance request refused: " << n << " bytes is too large\n";
    return;
  }
  std::string body(n, '\0');
  if (!read_all(fd, body.data(), n, deadline)) return;
  auto json = nlohmann::json::parse(body, nullptr, false);
  InstanceMessage message;
  if (!json.is_object() || !json["argv"].is_array() || !json["cwd"].is_string()) {
    std::cerr << "Single-instance request refused: malformed message\n";
    return;
  }
  for (const auto& a : json["argv"]) {
    if (!a.is_string()) return;
    message.argv.push_back(a.get<std::string>());
  }
  message.cwd = json["cwd"].get<std::string>();
  char ack = 'k';
  write_all(fd, &ack, 1, deadline);
  if (handler_) handler_(message);
}

}  // namespace tavik::shell
