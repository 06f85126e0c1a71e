// The errors of pasteboard access and of the steps of a paste.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik::clipboard {

// A pasteboard read that failed, or a monitor that could not start.
class ClipboardError {
 public:
  enum class Kind { FormatUnavailable, MonitorStart };

  static ClipboardError format_unavailable(std::string type) {
    return ClipboardError(Kind::FormatUnavailable, std::move(type));
  }
  static ClipboardError monitor_start(std::string error) {
    return ClipboardError(Kind::MonitorStart, std::move(error));
  }

  Kind kind() const { return kind_; }
  // The type asked for, or the start failure's text.
  const std::string& detail() const { return detail_; }
  std::string message() const {
    return kind_ == Kind::FormatUnavailable ? "clipboard format unavailable: " + detail_
                                            : "clipboard monitor could not start: " + detail_;
  }

  friend bool operator==(const ClipboardError&, const ClipboardError&) = default;

 private:
  ClipboardError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace tavik::clipboard
