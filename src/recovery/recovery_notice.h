#pragma once

// The in-memory record of a database recovery, kept for the whole run.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store.h"

namespace tavik::recovery {

inline constexpr std::string_view kRecoveryNoticeMessage =
    "Clipboard database was corrupt, so tavik moved it aside and created a new empty database.";

enum class RecoveryNoticeKind { DatabaseRecovered };

struct RecoveryNotice {
  RecoveryNoticeKind kind = RecoveryNoticeKind::DatabaseRecovered;
  std::string message{};
  std::vector<std::string> quarantined_paths{};

  bool operator==(const RecoveryNotice&) const = default;
};

// The notice start-up builds after a recovery: the fixed message and the
// moved-to paths as text (invalid UTF-8 replaced by U+FFFD), in order.
RecoveryNotice recovery_notice_from(const store::DatabaseRecovery& recovery);

// {"kind": "database_recovered", "message": ..., "quarantinedPaths": [...]}
nlohmann::json to_json(const RecoveryNotice& notice);

// An optional notice behind a mutex; it starts empty and is never cleared.
class RecoveryNoticeState {
 public:
  void set(RecoveryNotice notice);
  std::optional<RecoveryNotice> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<RecoveryNotice> notice_{};
};

}  // namespace tavik::recovery
