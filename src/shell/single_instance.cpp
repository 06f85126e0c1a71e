/*
 * Decides by a file lock whether this process becomes the running instance, and passes its
 * arguments to the holder if not. claim tries the lock and, while it is taken, connects and sends
 * a length-prefixed JSON message until a one-byte acknowledgement comes back or time runs out.
 * With the lock won, listen_here opens the socket and serve starts the thread that runs
 * serve_loop, which collects bytes per peer, parses them and calls the handler. That thread shares
 * the descriptors and the handler with the object without a mutex, so they are set before it
 * starts and released after stop has joined it.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

namespace tavik::shell {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Rounds down to whole milliseconds, so less than one left counts as 0, as does a past deadline.
// The upper bound keeps the value within an int.
int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
}

// Waits until fd is ready for events or the deadline passes.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Computed anew each round, so interrupted polls do not lengthen the total wait.
    int left = ms_until(deadline);
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, left);
    // An error or hang-up on the descriptor also counts as ready; the send or recv that follows
    // reports it.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const char* data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process. A short send is normal, and the loop goes on with the rest.
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Makes dir a folder of this user's alone: created 0700 when missing, narrowed
// to 0700 when this user owns it; anything else is refused.
std::expected<void, std::string> make_private(const fs::path& dir) {
  // An existing entry is no failure yet; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text("cannot create " + dir.string()));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused as not a directory even when it
  // leads to one.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a directory");
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
  // Mode 0755 leaves 055 after the mask and is narrowed; 0700 leaves 0 and skips the chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(errno_text("cannot make " + dir.string() + " private"));
  return {};
}

// A connected socket to path, or -1.
int connect_to(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The struct starts zeroed and its last byte is not copied to, so the path stays terminated.
  // claim has already refused paths that would be cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
    // A full listen queue: the instance is busy or still starting.
    r = -1;
  }
  if (r != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// claim ends its loop on Yes alone; the other two outcomes lead to another try until the deadline.
enum class Forwarded { Yes, NoAnswer, Closed };

// Sends the message and waits for the running instance's acknowledgement.
Forwarded forward(int fd, const std::string& wire, Clock::time_point deadline) {
  Forwarded result = Forwarded::NoAnswer;
  if (write_all(fd, wire.data(), wire.size(), deadline)) {
    while (wait_fd(fd, POLLIN, deadline)) {
      char ack = 0;
      ssize_t r = ::recv(fd, &ack, 1, 0);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A recv of 0 means the other side closed without acknowledging, for instance because it
      // refused the message.
      result = r == 1 && ack == 'k' ? Forwarded::Yes : Forwarded::Closed;
      break;
    }
  }
  ::close(fd);
  return result;
}

// One peer of the running instance: what it has sent so far and when it
// must be done.
struct Peer {
  int fd = -1;
  Clock::time_point deadline;
  std::string bytes;
};

// The message once the peer has sent all of it, or nullopt while it is
// incomplete; an error text when it is refused.
std::expected<std::optional<InstanceMessage>, std::string> parse_peer(const Peer& peer) {
  // Called again after each received chunk, starting from the first byte, so it needs no state
  // between calls.
  if (peer.bytes.size() < 4) return std::nullopt;
  const auto* head = reinterpret_cast<const unsigned char*>(peer.bytes.data());
  // Unsigned bytes keep values from 0x80 up from turning negative. The bytes 00 00 01 2c give 300,
  // so the message is complete at 304 bytes.
  std::size_t n = std::size_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  // Tested before the body is complete, so an oversized message is refused on its header and its
  // body is not collected.
  if (n > SingleInstance::kMaxMessageBytes)
    return std::unexpected(std::to_string(n) + " bytes is too large");
  if (peer.bytes.size() < 4 + n) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
  // the next test.
  auto json =
      nlohmann::json::parse(peer.bytes.begin() + 4, peer.bytes.begin() + 4 + n, nullptr, false);
  if (!json.is_object() || !json.contains("argv") || !json["argv"].is_array() ||
      !json.contains("cwd") || !json["cwd"].is_string()) {
    return std::unexpected("malformed message");
  }
  InstanceMessage message;
  for (const auto& a : json["argv"]) {
    if (!a.is_string()) return std::unexpected("malformed message");
    message.argv.push_back(a.get<std::string>());
  }
  message.cwd = json["cwd"].get<std::string>();
  return message;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so they do not depend on anything the peer writes. If
  // they cannot be read, the peer is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == ::geteuid()) return true;
  std::cerr << "Single-instance request refused: peer uid " << cred.uid << " is not ours\n";
  return false;
}

}  // namespace

InstanceMessage instance_message(int argc, char** argv) {
  InstanceMessage message;
  for (int i = 1; i < argc; ++i) message.argv.emplace_back(argv[i]);
  std::error_code ec;
  // With an error code instead of an exception, an unreadable working directory leaves cwd empty.
  message.cwd = fs::current_path(ec).string();
  return message;
}

std::string encode_instance_message(const InstanceMessage& message) {
  // Arguments may hold bytes that are not UTF-8; they arrive as replacement characters, where a
  // strict dump would throw.
  std::string body = nlohmann::json{{"argv", message.argv}, {"cwd", message.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  std::string wire{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                   static_cast<char>(n >> 8), static_cast<char>(n)};
  return wire + body;
}

std::expected<fs::path, std::string> SingleInstance::private_dir(
    const std::string& xdg_runtime_dir) {
  std::vector<fs::path> candidates;
  if (!xdg_runtime_dir.empty() && xdg_runtime_dir.front() == '/')
    candidates.push_back(fs::path(xdg_runtime_dir) / "app.tavik");
  // Every launch walks the same list, so they all meet in the same folder.
  const std::string own = "/tmp/app.tavik-" + std::to_string(::geteuid());
  candidates.push_back(own);
  for (int i = 1; i <= 8; ++i) candidates.push_back(own + "-" + std::to_string(i));
  std::string reasons;
  // The first folder that can be made private wins, and the reasons of the earlier ones are
  // dropped. For user id 1000 the names under /tmp are app.tavik-1000, then app.tavik-1000-1 up to
  // app.tavik-1000-8.
  for (const fs::path& dir : candidates) {
    auto made = make_private(dir);
    if (made) return dir;
    reasons += (reasons.empty() ? "" : "; ") + made.error();
  }
  return std::unexpected("no private folder for the instance socket: " + reasons);
}

// Runs with the lock held. That makes the unlink correct: without the lock it could remove the
// socket of an instance that is still running.
std::expected<void, std::string> SingleInstance::listen_here() {
  ::unlink(socket_path_.c_str());  // left by an instance that ended abnormally
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
  // bind creates the socket file, and the mask denies group and others access from that moment on.
  // The mask belongs to the whole process, hence the prompt restore.
  mode_t old = ::umask(077);
  int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0) {
    // The text is built before close, which may overwrite errno.
    auto error = errno_text("cannot bind " + socket_path_.string());
    ::close(listen_fd_);
    listen_fd_ = -1;
    return std::unexpected(error);
  }
  if (::listen(listen_fd_, 128) != 0) return std::unexpected(errno_text("listen"));
  return {};
}

std::expected<SingleInstance::Role, std::string> SingleInstance::claim(
    const fs::path& dir, const InstanceMessage& message) {
  if (auto ok = make_private(dir); !ok) return std::unexpected(ok.error());
  dir_ = dir;
  socket_path_ = dir / "instance.sock";
  // Equality is refused too, because the terminating zero needs a byte: with 108 bytes in sun_path
  // the longest path is 107.
  if (socket_path_.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return std::unexpected("socket path " + socket_path_.string() + " is too long");
  const fs::path lock_path = dir / "instance.lock";
  // O_CLOEXEC matters for the lock: a program started by this process would otherwise inherit the
  // descriptor and keep the lock after this process ends.
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return std::unexpected(errno_text("cannot open " + lock_path.string()));

  // The lock decides who runs; the socket only carries the message. While
  // another process holds the lock it is running or starting: hand it the
  // message, retrying until it answers, or take over if it ends meanwhile.
  const std::string wire = encode_instance_message(message);
  const auto deadline = Clock::now() + kForwardTimeout;
  for (;;) {
    // Tried anew each round without blocking. The kernel drops the lock when its holder ends, even
    // by a crash, so a waiting launch can take over.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      if (auto listening = listen_here(); !listening) return std::unexpected(listening.error());
      return Role::Primary;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      return std::unexpected(errno_text("cannot lock " + lock_path.string()));
    if (int fd = connect_to(socket_path_); fd >= 0) {
      if (forward(fd, wire, deadline) == Forwarded::Yes) {
        ::close(lock_fd_);
        // Reset so that the destructor does not close the same number again.
        lock_fd_ = -1;
        return Role::Forwarded;
      }
    }
    if (Clock::now() >= deadline) {
      ::close(lock_fd_);
      lock_fd_ = -1;
      return std::unexpected("an instance is already running but does not answer on " +
                             socket_path_.string() + "; not starting a second one");
    }
    ::usleep(10000);
  }
}

std::expected<void, std::string> SingleInstance::serve(Handler handler) {
  if (listen_fd_ < 0) return std::unexpected("this launch is not the running instance");
  if (thread_.joinable()) return std::unexpected("already serving");
  if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errno_text("pipe"));
  handler_ = std::move(handler);
  // Started last, since the loop reads the stop pipe and the handler at once.
  thread_ = std::thread([this] { serve_loop(); });
  return {};
}

std::expected<SingleInstance::Role, std::string> SingleInstance::start(
    const fs::path& dir, const InstanceMessage& message, Handler handler) {
  auto role = claim(dir, message);
  if (!role || *role == Role::Forwarded) return role;
  if (auto served = serve(std::move(handler)); !served) return std::unexpected(served.error());
  return role;
}

void SingleInstance::stop() {
  // Covers a claim without serve and a repeated stop, since a joined thread is no longer joinable.
  if (!thread_.joinable()) return;
  // The byte makes the pipe readable, which wakes the poll in serve_loop at once. A handler
  // already running is waited for.
  char c = 'q';
  (void)!::write(stop_pipe_[1], &c, 1);
  thread_.join();
}

SingleInstance::~SingleInstance() {
  // The thread has to be gone before the descriptors it polls are closed.
  stop();
  if (listen_fd_ >= 0) {
    // Gone before the lock is, so a newcomer that takes the lock binds afresh.
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
  }
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::serve_loop() {
  std::vector<Peer> peers;
  auto drop = [&](std::size_t i) {
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    // Slot 0 is the stop pipe, slot 1 the listener, and peer i sits at 2 + i. poll ignores a
    // descriptor of -1, so with kMaxPeers connected the newcomers stay in the listen queue.
    std::vector<pollfd> fds{{stop_pipe_[0], POLLIN, 0},
                            {peers.size() < kMaxPeers ? listen_fd_ : -1, POLLIN, 0}};
    auto wake = Clock::now() + std::chrono::seconds(60);
    for (const Peer& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      wake = std::min(wake, peer.deadline);
    }
    // At least 1 ms, because a remainder rounded down to 0 would make the loop spin until the
    // deadline passes.
    if (::poll(fds.data(), fds.size(), std::max(ms_until(wake), 1)) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "Single-instance listener stopped: " << std::strerror(errno) << "\n";
      break;
    }
    if (fds[0].revents) break;

    // Peers that sent something, in the order polled; those that finished or
    // failed are dropped from the back so the indexes stay valid.
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (!fds[2 + i].revents) continue;
      char buffer[65536];
      ssize_t r = ::recv(peers[i].fd, buffer, sizeof buffer, 0);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The peer closed or failed before its message was complete, so what it sent is discarded.
      if (r <= 0) {
        drop(i);
        continue;
      }
      peers[i].bytes.append(buffer, static_cast<std::size_t>(r));
      auto parsed = parse_peer(peers[i]);
      if (!parsed) {
        std::cerr << "Single-instance request refused: " << parsed.error() << "\n";
        drop(i);
        continue;
      }
      // The result holds an empty optional: more bytes are due and the peer stays.
      if (!*parsed) continue;
      // Acknowledged before the handler runs, so the other launch learns of receipt, not of
      // success, and does not wait for the handler's work.
      char ack = 'k';
      (void)!::send(peers[i].fd, &ack, 1, MSG_NOSIGNAL);
      drop(i);
      try {
        if (handler_) handler_(**parsed);
      } catch (const std::exception& e) {
        std::cerr << "Single-instance request failed: " << e.what() << "\n";
      }
    }
    // A peer that keeps quiet past its deadline is let go.
    const auto now = Clock::now();
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (peers[i].deadline <= now) drop(i);
    }
    // Accepting comes last because new peers have no slot in this round's fds; added earlier, they
    // would shift the indexes past its end.
    if (fds[1].revents & POLLIN) {
      while (peers.size() < kMaxPeers) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        if (!same_user(fd)) {
          ::close(fd);
          continue;
        }
        // The deadline runs from the accept and is not extended by arriving bytes.
        peers.push_back({fd, Clock::now() + kPeerTimeout, {}});
      }
    }
  }
  // Peers cut off here get no acknowledgement, so their launches try again.
  for (const Peer& peer : peers) ::close(peer.fd);
}

}  // namespace tavik::shell
