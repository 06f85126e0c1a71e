#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace {

using namespace tavik::shell;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Instance : public ::testing::Test {
 protected:
  // Starts the running instance, which records what it hears.
  void start_primary() {
    auto role = primary_.start(dir_, {}, [this](const InstanceMessage& m) {
      std::lock_guard lock(mutex_);
      heard_.push_back(m);
      cv_.notify_all();
    });
    ASSERT_TRUE(role) << role.error();
    ASSERT_EQ(*role, SingleInstance::Role::Primary);
  }
  bool wait_heard(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return heard_.size() >= n; });
  }
  // Runs fn in a child process and answers its exit status.
  static int in_child(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }
  static int connect_raw(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Waits, up to 5 s, until a connection waits in the listen queue of this
  // process's socket bound to path; false at once if the child ended.
  static bool wait_queued_launch(const fs::path& path, pid_t child) {
    int listener = -1;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      int accepting = 0;
      socklen_t len = sizeof accepting;
      sockaddr_un addr{};
      socklen_t addr_len = sizeof addr;
      if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) == 0 &&
          addr.sun_family == AF_UNIX && path == addr.sun_path) {
        listener = fd;
        break;
      }
    }
    if (listener < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) return false;
    }
    return false;
  }

  tavik::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  const fs::path dir_ = root_ / "app.tavik";
  SingleInstance primary_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<InstanceMessage> heard_;
};

TEST_F(Instance, SecondLaunchForwardsArgvAndCwdAndTheDirectoryIsPrivate) {
  start_primary();
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int status = in_child([&] {
    SingleInstance second;
    auto role = second.start(dir_, {{"--flag", "two words", "日本"}, "/some/cwd"}, {});
    return role && *role == SingleInstance::Role::Forwarded ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(wait_heard(1));
  EXPECT_EQ(heard_[0].argv, (std::vector<std::string>{"--flag", "two words", "日本"}));
  EXPECT_EQ(heard_[0].cwd, "/some/cwd");
}

TEST_F(Instance, OversizedSilentAndMalformedPeersAreDroppedAndServingGoesOn) {
  start_primary();
  fs::path sock = dir_ / "instance.sock";
  // Too large: the length alone is refused.
  int fd = connect_raw(sock);
  ASSERT_GE(fd, 0);
  unsigned char big[4] = {0x7f, 0xff, 0xff, 0xff};
  ASSERT_EQ(::write(fd, big, 4), 4);
  char c;
  EXPECT_EQ(::read(fd, &c, 1), 0);  // closed without an answer
  ::close(fd);
  // Malformed JSON.
  fd = connect_raw(sock);
  std::string bad = std::string("\0\0\0\x03", 4) + "{x}";
  ASSERT_EQ(::write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
  EXPECT_EQ(::read(fd, &c, 1), 0);
  ::close(fd);
  // A peer that sends nothing is timed out; a later launch is still heard.
  int silent = connect_raw(sock);
  ASSERT_GE(silent, 0);
  int status = in_child([&] {
    SingleInstance second;
    auto role = second.start(dir_, {{"after"}, "/"}, {});
    return role && *role == SingleInstance::Role::Forwarded ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(wait_heard(1));
  EXPECT_EQ(heard_[0].argv, std::vector<std::string>{"after"});
  ::close(silent);
}

TEST_F(Instance, PeerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  start_primary();
  InstanceMessage msg{{"intruder"}, "/"};
  // The private directory keeps others out entirely.
  EXPECT_EQ(in_child([&] {
              if (::setuid(65534) != 0) return 2;
              return connect_raw(dir_ / "instance.sock") < 0 ? 0 : 1;
            }),
            0);
  // Even with the directory opened up, the running instance checks the peer's uid.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ / "instance.sock").c_str(), 0777), 0);
  EXPECT_EQ(in_child([&] {
              if (::setuid(65534) != 0) return 2;
              int fd = connect_raw(dir_ / "instance.sock");
              if (fd < 0) return 3;
              std::string wire = encode_instance_message(msg);
              // The instance may hang up before the message is even sent.
              if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) < 0) return 0;
              char c;
              return ::read(fd, &c, 1) <= 0 ? 0 : 1;  // closed without an acknowledgement
            }),
            0);
  // The next message heard is a legitimate one.
  EXPECT_EQ(in_child([&] {
              int fd = connect_raw(dir_ / "instance.sock");
              std::string wire = encode_instance_message({{"mine"}, "/"});
              char c = 0;
              return fd >= 0 && ::write(fd, wire.data(), wire.size()) > 0 && ::read(fd, &c, 1) == 1
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_TRUE(wait_heard(1));
  EXPECT_EQ(heard_[0].argv, std::vector<std::string>{"mine"});
  // A folder of ours that others can enter is closed again by the next launch.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(in_child([&] {
              SingleInstance other;
              auto role = other.start(dir_, {{"again"}, "/"}, {});
              return role && *role == SingleInstance::Role::Forwarded ? 0 : 1;
            }),
            0);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Instance, ACrowdOfSilentPeersDoesNotKeepALaunchOut) {
  start_primary();
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(connect_raw(dir_ / "instance.sock"));
    ASSERT_GE(silent.back(), 0);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = in_child([&] {
    SingleInstance second;
    auto role = second.start(dir_, {{"through"}, "/"}, {});
    return role && *role == SingleInstance::Role::Forwarded ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(wait_heard(1));
  EXPECT_EQ(heard_[0].argv, std::vector<std::string>{"through"});
  // Served beside the silent ones, not after them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, SingleInstance::kPeerTimeout);
  for (int fd : silent) ::close(fd);
}

TEST_F(Instance, TheLockDecidesAndAnUnreachableInstanceIsNotDoubled) {
  // Someone holds the lock but nothing answers on the socket: the launch ends
  // with a message instead of running as a second instance.
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
  int held = ::open((dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  SingleInstance launch;
  auto role = launch.claim(dir_, {{"x"}, "/"});
  ASSERT_FALSE(role);
  EXPECT_NE(role.error().find("already running but does not answer"), std::string::npos)
      << role.error();
  EXPECT_GE(std::chrono::steady_clock::now() - start, SingleInstance::kForwardTimeout);
  EXPECT_FALSE(fs::exists(dir_ / "instance.sock"));
  // Once the holder is gone the next launch is the instance, whatever socket
  // an abnormal end left behind.
  ::close(held);
  std::ofstream(dir_ / "instance.sock") << "stale";
  SingleInstance next;
  auto next_role = next.claim(dir_, {});
  ASSERT_TRUE(next_role) << next_role.error();
  EXPECT_EQ(*next_role, SingleInstance::Role::Primary);
}

TEST_F(Instance, LaterLaunchesWaitUntilTheInstanceServes) {
  SingleInstance primary;
  ASSERT_EQ(*primary.claim(dir_, {}), SingleInstance::Role::Primary);
  pid_t pid = ::fork();
  if (pid == 0) {
    SingleInstance second;
    auto role = second.claim(dir_, {{"early"}, "/"});
    ::_exit(role && *role == SingleInstance::Role::Forwarded ? 0 : 1);
  }
  // Start-up takes its time; the launch waits in the queue meanwhile.
  ASSERT_TRUE(wait_queued_launch(dir_ / "instance.sock", pid))
      << "the second launch never waited in the instance's listen queue";
  ASSERT_TRUE(primary.serve([this](const InstanceMessage& m) {
    std::lock_guard lock(mutex_);
    heard_.push_back(m);
    cv_.notify_all();
  }));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(wait_heard(1));
  EXPECT_EQ(heard_[0].argv, std::vector<std::string>{"early"});
  primary.stop();
}

TEST(InstanceFolder, AFolderThatCannotBeMadePrivateGivesWayToOneOfItsOwn) {
  const tavik::testing::TempDir temp;
  const fs::path& runtime = temp.path();
  // Ours and open: narrowed.
  fs::create_directory(runtime / "app.tavik");
  ::chmod((runtime / "app.tavik").c_str(), 0755);
  auto dir = SingleInstance::private_dir(runtime.string());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, runtime / "app.tavik");
  struct stat st {};
  ::stat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Not a folder at all (here a link to elsewhere): a private folder of our own.
  fs::remove(runtime / "app.tavik");
  fs::create_directory_symlink("/tmp", runtime / "app.tavik");
  dir = SingleInstance::private_dir(runtime.string());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->string().rfind("/tmp/app.tavik-" + std::to_string(::geteuid()), 0), 0u) << *dir;
  ::stat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_symlink(runtime / "app.tavik"));
}

}  // namespace
