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

// Shown while the history cannot be written, with the database's path and
// the reason after it.
inline constexpr std::string_view kUnwritableNoticeMessage =
    "Clipboard history cannot be saved: tavik cannot write its database";

// "database_recovered": a corrupt database was moved aside at start.
// "store_unwritable": the database cannot be written, so copies are not kept.
enum class RecoveryNoticeKind { DatabaseRecovered, StoreUnwritable };

struct RecoveryNotice {
  RecoveryNoticeKind kind = RecoveryNoticeKind::DatabaseRecovered;
  std::string message{};
  std::vector<std::string> quarantined_paths{};

  bool operator==(const RecoveryNotice&) const = default;
};

// The notice start-up builds after a recovery: the fixed message and the
// moved-to paths as text (invalid UTF-8 replaced by U+FFFD), in order.
RecoveryNotice recovery_notice_from(const store::DatabaseRecovery& recovery);

// The notice of a store that cannot be written: the fixed message, the
// database's path and the reason; no paths were moved.
RecoveryNotice unwritable_store_notice(const std::filesystem::path& database,
                                       std::string_view reason);

// {"kind": "database_recovered", "message": ..., "quarantinedPaths": [...]}
nlohmann::json to_json(const RecoveryNotice& notice);

// An optional notice behind a mutex; it starts empty and is never cleared.
class RecoveryNoticeState {
 public:
  void set(RecoveryNotice notice);
  // Stores the notice unless one of its kind is stored already; whether it
  // stored it (a notice heard many times is told once).
  bool offer(RecoveryNotice notice);
  std::optional<RecoveryNotice> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<RecoveryNotice> notice_{};
};

}  // namespace tavik::recovery
