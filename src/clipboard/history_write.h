// How a prepared history item is written, for the captures and the annotate
// commands alike: an image's files first, with no lock held; then, under the
// store lock, the row upserted and the retention plan carried out in one
// transaction that takes the database's write lock at its start, and the
// retained rows' files removed once it has committed. Nothing else runs under
// the store lock.
//
// When another program holds the database, the attempt lets go of the store
// lock (so that searches and other writes go on) and, as far as the caller's
// retry allows, waits and tries again with the same row; the files already
// written stay for it. A write that finally fails leaves no image file that
// no row names.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/capture.h"
#include "retention/retention.h"
#include "store/shared_store.h"

namespace tavik::clipboard {

// How a write waits for a database that another program holds.
struct StoreRetry {
  // How long each attempt lets SQLite wait for the other program's lock while
  // the store lock is held; none: the connection's own busy timeout.
  std::optional<std::chrono::milliseconds> attempt_wait{};
  // Waits out the pause before the next attempt; false when none is to follow
  // (the write's time is up, or the program is stopping). Empty: one attempt.
  std::function<bool(std::chrono::milliseconds pause)> pause{};
};

// The pause after the given number of busy attempts: 25 ms, doubling up to 1 s.
std::chrono::milliseconds busy_pause(int attempts);

struct ImageForHistory {
  NormalizedPng png;
  // Empty: made from the PNG, decoded again.
  ThumbnailMaker thumbnail{};
  std::optional<std::string> source_app{};
  std::int64_t captured_at = 0;
};

struct HistoryWriteError {
  ClipboardCaptureError error;
  bool files = false;  // the image files could not be written
};

std::expected<store::UpsertResult, ClipboardCaptureError> write_text_item(
    store::SharedStore& store, const store::UpsertClipboardTextInput& row,
    const retention::RetentionLimits& limits, const StoreRetry& retry);

// The image under its content hash: its files written when no row has it
// yet, or the row's own files kept (and none written) when one has.
std::expected<store::UpsertResult, HistoryWriteError> write_image_item(
    store::SharedStore& store, ImageForHistory image, const retention::RetentionLimits& limits,
    const StoreRetry& retry);

}  // namespace tavik::clipboard
