// Small helpers for tests that run inside the desktop harness: child
// processes (peers such as xclip and the fixture programs), bounded waits and
// scratch files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::desktop_test {

using namespace std::chrono_literals;

// Polls condition every 20 ms until it holds or the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s);
// The same, looking every millisecond: for benchmarks that time what they wait for.
bool promptly(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A path in the harness's scratch folder (or /tmp outside the harness).
std::string scratch_path(const std::string& name);
void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);

// A child process whose standard input comes from a string and whose output
// is kept in a scratch file (standard error in another, next to it). Destroying it ends it
// (SIGTERM, then SIGKILL).
class Child {
 public:
  explicit Child(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string output() const;
  // Waits for output to contain the text.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = 5s) const;
  // Waits for the process to end; its exit status, or nullopt when it did not end.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 5s);
  void stop();

 private:
  pid_t pid_ = -1;
  std::string output_path_;
  std::optional<int> status_;
};

// Runs a command to its end (at most limit) and returns its standard output,
// or nullopt when it failed or did not end.
std::optional<std::string> run(std::vector<std::string> argv,
                               std::optional<std::string> input = std::nullopt,
                               std::chrono::milliseconds limit = 10s);

// The path of a fixture program built next to the tests.
std::string fixture(const std::string& name);

// The recording GTK window fixture (tavik-target-window) run as a child
// process, titled name, with extra arguments after its own and an optional
// command line to start it through; and what it has recorded so far.
class RecordingWindow {
 public:
  explicit RecordingWindow(const std::string& name, std::vector<std::string> extra = {},
                           std::vector<std::string> prefix = {});

  // The recorded lines that start with prefix.
  std::vector<std::string> lines(const std::string& prefix) const;
  // Waits for exactly this line to be recorded.
  bool recorded(const std::string& line, std::chrono::milliseconds limit = 5s) const;
  // Whether the window is mapped and has said so.
  bool ready() const { return !lines("ready ").empty(); }
  // Its X window and process, as it reported them once ready (0 before).
  unsigned long window() const;
  pid_t pid() const;

 private:
  std::string record_;
  std::unique_ptr<Child> child_;
};

}  // namespace tavik::desktop_test
