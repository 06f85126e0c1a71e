// How far the system followed the start-at-login wish, and its transfer form.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavik::autostart {

// How far the system followed the start-at-login wish.
struct AutostartStatus {
  enum class Kind { Synced, NotPackaged, BlockedByUser, BlockedByPolicy, Failed };
  Kind kind = Kind::Synced;
  bool enabled = false;  // Synced only
  std::string message;   // Failed only

  static AutostartStatus synced(bool enabled) { return {Kind::Synced, enabled, {}}; }
  static AutostartStatus blocked_by_user() { return {Kind::BlockedByUser, false, {}}; }
  static AutostartStatus failed(std::string message) {
    return {Kind::Failed, false, std::move(message)};
  }
  bool operator==(const AutostartStatus&) const = default;
};
// {"kind": "synced", "enabled": b} | {"kind": "notPackaged"} | {"kind": "blockedByUser"} |
// {"kind": "blockedByPolicy"} | {"kind": "failed", "message": text}
// Keys in this order: "kind" first.
nlohmann::ordered_json to_json(const AutostartStatus& status);

}  // namespace tavik::autostart
