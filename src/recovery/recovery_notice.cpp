/*
 * Turns a database recovery into a notice, renders that notice as JSON, and holds one for readers
 * on other threads. RecoveryNoticeState guards it with a mutex, and set replaces whatever was
 * there.
 */
#include "recovery/recovery_notice.h"

#include "common/text.h"

namespace tavik::recovery {

RecoveryNotice recovery_notice_from(const store::DatabaseRecovery& recovery) {
  RecoveryNotice notice;
  notice.message = std::string(kRecoveryNoticeMessage);
  for (const auto& path : recovery.quarantined_paths) {
    notice.quarantined_paths.push_back(to_valid_utf8(path.native()));
  }
  return notice;
}

nlohmann::json to_json(const RecoveryNotice& notice) {
  // An object's keys are kept sorted, which is the order they are sent in.
  return nlohmann::json{{"kind", "database_recovered"},
                        {"message", notice.message},
                        {"quarantinedPaths", notice.quarantined_paths}};
}

void RecoveryNoticeState::set(RecoveryNotice notice) {
  std::lock_guard lock(mutex_);
  notice_ = std::move(notice);
}

// Returns a copy made under the lock, so a later set does not change what the caller holds.
std::optional<RecoveryNotice> RecoveryNoticeState::get() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

}  // namespace tavik::recovery
