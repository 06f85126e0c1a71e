// Reads a selection's targets and contents as a requestor, on the calling
// thread's connection, with INCR transfers for large data. Every step waits at
// most the given timeout for the owner, so a hung owner cannot stall the caller.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {

enum class ReadFailure {
  NoConnection,  // the X display could not be opened
  NoOwner,       // nobody owns the selection
  Refused,       // the owner does not offer the target
  TimedOut,      // the owner stopped answering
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

class SelectionReader {
 public:
  SelectionReader(Connection& connection, std::string_view selection,
                  std::chrono::milliseconds timeout = kReadTimeout);
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  std::expected<std::vector<std::string>, ReadError> targets();
  std::expected<SelectionData, ReadError> read(std::string_view target);

 private:
  std::expected<SelectionData, ReadError> convert(Atom target);
  void replace_window();

  Connection& connection_;
  Atom selection_;
  Atom property_;
  Window window_ = None;
  std::chrono::milliseconds timeout_;
};

// Reads with the calling thread's own connection.
std::expected<std::vector<std::string>, ReadError> read_clipboard_targets();
std::expected<SelectionData, ReadError> read_clipboard(std::string_view target);

}  // namespace tavik::platform::x11
