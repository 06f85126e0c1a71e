/*
 * Builds the notices about a recovered or unwritable store, turns them into JSON, and holds the
 * current one in RecoveryNoticeState. That state keeps at most one notice, and its mutex guards
 * each access.
 */
#include "recovery/recovery_notice.h"

#include "common/text.h"

namespace tavik::recovery {

RecoveryNotice recovery_notice_from(const store::DatabaseRecovery& recovery) {
  RecoveryNotice notice;
  notice.message = std::string(kRecoveryNoticeMessage);
  for (const auto& path : recovery.quarantined_paths) {
    // File names on Linux may hold any bytes, while the JSON library throws on invalid UTF-8 when
    // it serialises, so paths are converted here.
    notice.quarantined_paths.push_back(to_valid_utf8(path.native()));
  }
  return notice;
}

RecoveryNotice unwritable_store_notice(const std::filesystem::path& database,
                                       std::string_view reason) {
  RecoveryNotice notice;
  notice.kind = RecoveryNoticeKind::StoreUnwritable;
  notice.message = std::string(kUnwritableNoticeMessage) + " " + to_valid_utf8(database.native()) +
                   " (" + std::string(reason) + "). New copies are not kept until it can.";
  return notice;
}

nlohmann::json to_json(const RecoveryNotice& notice) {
  // An object's keys are kept sorted, which is the order they are sent in.
  const char* kind = notice.kind == RecoveryNoticeKind::StoreUnwritable ? "store_unwritable"
                                                                        : "database_recovered";
  return nlohmann::json{
      {"kind", kind}, {"message", notice.message}, {"quarantinedPaths", notice.quarantined_paths}};
}

void RecoveryNoticeState::set(RecoveryNotice notice) {
  std::lock_guard lock(mutex_);
  notice_ = std::move(notice);
}

// Checking and storing under one lock keeps two simultaneous offers of the same kind from both
// returning true. A notice of another kind is replaced.
bool RecoveryNoticeState::offer(RecoveryNotice notice) {
  std::lock_guard lock(mutex_);
  if (notice_ && notice_->kind == notice.kind) return false;
  notice_ = std::move(notice);
  return true;
}

std::optional<RecoveryNotice> RecoveryNoticeState::get() const {
  std::lock_guard lock(mutex_);
  // Returns a copy and leaves the notice in place, so repeated calls see it again.
  return notice_;
}

}  // namespace tavik::recovery
