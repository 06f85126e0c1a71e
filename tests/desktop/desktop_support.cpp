/*
 * Starts child processes on scratch files and polls for their effects. A Child reads its input
 * from one file and writes its output to another, so what it has written can be read at any moment
 * while it runs. Waits for output, exit or a recorded line all go through one polling loop that
 * rereads the file or asks the kernel again. RecordingWindow builds on this: it runs the fixture
 * as a Child and parses the record file the fixture writes.
 */
#include "desktop_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavik::desktop_test {

namespace {

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep. With a 50 ms limit and a 20 ms step it is tested at about 0, 20,
// 40 and 60 ms, so a wait can overrun its limit.
bool poll_every(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return poll_every(condition, limit, 20ms);
}

bool promptly(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return poll_every(condition, limit, 1ms);
}

std::string scratch_path(const std::string& name) {
  const char* dir = std::getenv("TAVIK_DESKTOP_TMP");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << data;
}

// A file that cannot be opened reads as empty, so callers may poll before the child has created
// it.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

namespace {
// The process id separates test programs running at once, the counter separates calls within one:
// out.4711.0, then in.4711.1.
std::string unique_name(const std::string& stem) {
  static std::atomic<int> next{0};
  return scratch_path(stem + "." + std::to_string(getpid()) + "." + std::to_string(next++));
}
}  // namespace

Child::Child(std::vector<std::string> argv, std::optional<std::string> input) {
  output_path_ = unique_name("out");
  std::string input_path = unique_name("in");
  write_file(input_path, input.value_or(""));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> args;
  // These pointers reach into the strings of argv, which must stay unchanged until the spawn; the
  // null entry ends the list.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() { stop(); }

std::string Child::output() const { return read_file(output_path_); }

bool Child::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  return eventually([&] { return output().find(text) != std::string::npos; }, limit);
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  // A process can be reaped only once, so the status is kept and later calls return it.
  if (status_) return status_;
  eventually(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          // Death by a signal is reported as the shell does: SIGTERM (15) gives 143.
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
      },
      limit);
  return status_;
}

void Child::stop() {
  // Once reaped, the process id may belong to another process, so it must not be signalled.
  if (status_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(2s)) {
    kill(pid_, SIGKILL);
    wait_exit(2s);
  }
}

std::optional<std::string> run(std::vector<std::string> argv, std::optional<std::string> input,
                               std::chrono::milliseconds limit) {
  Child child(std::move(argv), std::move(input));
  std::optional<int> status = child.wait_exit(limit);
  // An empty status also differs from 0, so a timeout ends here too, and the destructor of child
  // then stops the process.
  if (status != 0) return std::nullopt;
  return child.output();
}

std::string fixture(const std::string& name) { return std::string(TAVIK_FIXTURE_DIR) + "/" + name; }

RecordingWindow::RecordingWindow(const std::string& name, std::vector<std::string> extra,
                                 std::vector<std::string> prefix)
    : record_(scratch_path(name + ".rec")) {
  // The prefix goes first because the first word is the program started; the fixture's own command
  // line becomes its arguments.
  std::vector<std::string> argv = std::move(prefix);
  argv.insert(argv.end(), {fixture("tavik-target-window"), "--record", record_, "--title", name});
  argv.insert(argv.end(), extra.begin(), extra.end());
  child_ = std::make_unique<Child>(argv);
}

std::vector<std::string> RecordingWindow::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  std::istringstream in(read_file(record_));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

bool RecordingWindow::recorded(const std::string& line, std::chrono::milliseconds limit) const {
  return eventually(
      [&] {
        auto all = lines("");
        return std::find(all.begin(), all.end(), line) != all.end();
      },
      limit);
}

namespace {
// The words of the fixture's "ready <window in hex> <pid>" line.
struct ReadyLine {
  unsigned long window = 0;
  pid_t pid = 0;
};

// Without a ready line both fields stay 0. The "0" stands in for a missing id because stoul throws
// on an empty string; base 16 accepts the 0x in front.
ReadyLine parse_ready(const std::vector<std::string>& ready) {
  ReadyLine parsed;
  std::istringstream words(ready.empty() ? "" : ready[0]);
  std::string word, xid;
  words >> word >> xid >> parsed.pid;
  parsed.window = std::stoul(xid.empty() ? "0" : xid, nullptr, 16);
  return parsed;
}
}  // namespace

unsigned long RecordingWindow::window() const { return parse_ready(lines("ready ")).window; }

pid_t RecordingWindow::pid() const { return parse_ready(lines("ready ")).pid; }

}  // namespace tavik::desktop_test
