// Reads a selection's targets and contents as a requestor, on the calling
// thread's connection, with INCR transfers for large data. Every step waits at
// most the step timeout for the owner, the whole read ends at its deadline, and
// no answer may pass its byte ceiling, so a hung, slow or endless owner cannot
// stall the caller or fill its memory.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {

enum class ReadFailure {
  NoConnection,  // the X display could not be opened
  NoOwner,       // nobody owns the selection
  Refused,       // the owner does not offer the target
  TimedOut,      // the owner stopped answering, or the read passed its deadline
  TooLarge,      // the answer passed the byte ceiling
  Cancelled,     // the caller asked the read to stop
};

struct ReadError {
  ReadFailure failure;
  std::string detail;
};

struct SelectionData {
  std::string type;  // the property type the owner answered with
  int format = 8;
  std::string bytes;
};

inline constexpr std::chrono::milliseconds kReadTimeout{2000};
// No real client offers anywhere near this many targets; a longer list is cut.
inline constexpr std::size_t kMaxTargets = 1024;
// The ceiling of a read that names none.
inline constexpr std::size_t kDefaultReadCeiling = std::size_t{64} << 20;

class SelectionReader {
 public:
  // `deadline` ends the reader's whole life of reads; `cancelled`, when given,
  // is looked at while waiting and ends a read soon after it is set.
  SelectionReader(Connection& connection, std::string_view selection,
                  std::chrono::milliseconds timeout = kReadTimeout,
                  std::optional<Clock::time_point> deadline = std::nullopt,
                  const std::atomic<bool>* cancelled = nullptr);
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // The offered targets, at most kMaxTargets of them.
  std::expected<std::vector<std::string>, ReadError> targets();
  // A target's data; more than max_bytes fails with TooLarge.
  std::expected<SelectionData, ReadError> read(std::string_view target,
                                               std::size_t max_bytes = kDefaultReadCeiling);

 private:
  // More than max_bytes either fails or, with truncate, keeps the first max_bytes.
  std::expected<SelectionData, ReadError> convert(Atom target, std::size_t max_bytes,
                                                  bool truncate);
  std::optional<XEvent> wait(const std::function<bool(const XEvent&)>& match, ReadError& why) const;
  void replace_window();

  Connection& connection_;
  Atom selection_;
  Atom property_;
  Window window_ = None;
  std::chrono::milliseconds timeout_;
  std::optional<Clock::time_point> deadline_;
  const std::atomic<bool>* cancelled_;
};

// Reads with the calling thread's own connection.
std::expected<std::vector<std::string>, ReadError> read_clipboard_targets();
std::expected<SelectionData, ReadError> read_clipboard(std::string_view target);

}  // namespace tavik::platform::x11
