#include "clipboard/history_write.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "common/blake3.h"
#include "common/try.h"

namespace tavik::clipboard {
namespace {

namespace fs = std::filesystem;

// While an attempt holds the store lock it waits for another program's lock
// only as long as it was told; the connection's own wait comes back after.
class AttemptWait {
 public:
  AttemptWait(store::Store& store, std::optional<std::chrono::milliseconds> wait)
      : store_(wait ? &store : nullptr) {
    if (store_) store_->set_busy_timeout(*wait);
  }
  ~AttemptWait() {
    if (store_) store_->set_busy_timeout(store::kBusyTimeout);
  }
  AttemptWait(const AttemptWait&) = delete;
  AttemptWait& operator=(const AttemptWait&) = delete;

 private:
  store::Store* store_;
};

// The row upserted and the retention plan carried out as one transaction;
// the retained rows' files go once it has committed. An upsert that answers
// no row (its files are missing) ends the transaction with nothing written.
template <class Upsert>
std::expected<std::optional<store::UpsertResult>, store::StoreError> upsert_with_retention(
    store::Store& store, const retention::RetentionLimits& limits, std::int64_t now,
    Upsert&& upsert) {
  TAVIK_TRY(store::Transaction transaction, store.begin_write());
  TAVIK_TRY(std::optional<store::UpsertResult> result, upsert());
  std::vector<store::DeleteResult> retained;
  if (result) {
    TAVIK_TRY(auto rows, store.delete_retained_rows(limits, now));
    retained = std::move(rows.deleted);
  }
  TAVIK_TRY_VOID(store::lift(transaction.commit()));
  for (const store::DeleteResult& deleted : retained) {
    store::remove_file_if_present(deleted.image_path);
    store::remove_file_if_present(deleted.thumbnail_path);
  }
  return result;
}

// Runs `attempt` with the store locked until it is not refused as busy, or
// the retry allows no further attempt; the store lock is let go between
// attempts.
template <class Attempt>
auto with_retries(store::SharedStore& shared, const StoreRetry& retry, Attempt&& attempt) {
  for (int attempts = 1;; ++attempts) {
    auto result = [&] {
      auto store = shared.lock();
      AttemptWait wait(*store, retry.attempt_wait);
      return attempt(*store);
    }();
    if (result || !result.error().busy() || !retry.pause || !retry.pause(busy_pause(attempts))) {
      return result;
    }
  }
}

struct ImageFiles {
  fs::path image;
  fs::path thumbnail;
  bool operator==(const ImageFiles&) const = default;
};

// The files a row names, or those of a new row under this hash.
ImageFiles files_for(const store::Store& store, std::string_view hash,
                     const std::optional<store::ClipboardItem>& row) {
  if (!row) return {original_image_path(store, hash), thumb_image_path(store, hash)};
  ImageFiles files{row->image_path ? fs::path(*row->image_path) : original_image_path(store, hash),
                   {}};
  if (row->thumbnail_path) files.thumbnail = *row->thumbnail_path;
  return files;
}

bool both_exist(const ImageFiles& files) {
  std::error_code ignored;
  return fs::exists(files.image, ignored) && fs::exists(files.thumbnail, ignored);
}

void remove_files(const ImageFiles& files) {
  store::remove_file_if_present(files.image);
  store::remove_file_if_present(files.thumbnail);
}

}  // namespace

std::chrono::milliseconds busy_pause(int attempts) {
  constexpr std::chrono::milliseconds kFirst{25}, kLongest{1000};
  std::chrono::milliseconds pause = kFirst;
  for (int i = 1; i < attempts && pause < kLongest; ++i) pause *= 2;
  return std::min(pause, kLongest);
}

std::expected<store::UpsertResult, ClipboardCaptureError> write_text_item(
    store::SharedStore& shared, const store::UpsertClipboardTextInput& row,
    const retention::RetentionLimits& limits, const StoreRetry& retry) {
  auto stored = with_retries(shared, retry, [&](store::Store& store) {
    return upsert_with_retention(
        store, limits, row.captured_at,
        [&]() -> std::expected<std::optional<store::UpsertResult>, store::StoreError> {
          TAVIK_TRY(store::UpsertResult result, store.upsert_clipboard_text(row));
          return result;
        });
  });
  if (!stored) return std::unexpected(ClipboardCaptureError::from_store(stored.error()));
  return std::move(**stored);
}

std::expected<store::UpsertResult, HistoryWriteError> write_image_item(
    store::SharedStore& shared, ImageForHistory image, const retention::RetentionLimits& limits,
    const StoreRetry& retry) {
  const std::string hash = content_hash(std::span<const std::uint8_t>(image.png.bytes));
  store::UpsertClipboardImageInput row{std::move(image.png.bytes),
                                       {},
                                       {},
                                       std::move(image.source_app),
                                       image.captured_at,
                                       image.png.width,
                                       image.png.height};
  const auto store_failure = [](const store::StoreError& error) {
    return std::unexpected(HistoryWriteError{ClipboardCaptureError::from_store(error)});
  };

  // Whether a row has this image already: then its files are kept and none
  // is written.
  ImageFiles fresh;
  bool files_needed = false;
  {
    auto store = shared.lock();
    fresh = files_for(*store, hash, std::nullopt);
    auto existing = store->get_clipboard_item_by_hash(hash);
    if (!existing) return store_failure(existing.error());
    files_needed = !*existing;
  }
  // Whether this write made the files; it removes them again when no row
  // names them in the end.
  bool written = false;
  const auto remove_written = [&] {
    if (!written) return;
    auto store = shared.lock();
    auto named = store->get_clipboard_item_by_hash(hash);
    if (named && *named && files_for(*store, hash, *named) == fresh) return;
    remove_files(fresh);
  };

  // Files that go missing again and again (removed by someone else each
  // time) end the write after a few rounds.
  for (int rounds = 0;; ++rounds) {
    if (files_needed) {
      if (!image.thumbnail) image.thumbnail = thumbnail_from_png(row.bytes);
      written = true;
      if (auto made = write_image_files(row.bytes, image.thumbnail, fresh.image, fresh.thumbnail);
          !made) {
        remove_written();
        return std::unexpected(HistoryWriteError{made.error(), true});
      }
      // What a thumbnail was made from is not kept while the row waits.
      image.thumbnail = {};
      files_needed = false;
    }
    auto stored = with_retries(shared, retry, [&](store::Store& store) {
      return upsert_with_retention(
          store, limits, row.captured_at,
          [&]() -> std::expected<std::optional<store::UpsertResult>, store::StoreError> {
            TAVIK_TRY(auto existing, store.get_clipboard_item_by_hash(hash));
            // The files of a new row are there under the store lock, so no
            // deletion can take them before the row names them.
            if (!existing && !(written && both_exist(fresh))) return std::nullopt;
            const ImageFiles kept = files_for(store, hash, existing);
            row.image_path = kept.image;
            row.thumbnail_path.reset();
            if (!kept.thumbnail.empty()) row.thumbnail_path = kept.thumbnail;
            TAVIK_TRY(store::UpsertResult result, store.upsert_clipboard_image(row));
            return result;
          });
    });
    if (!stored) {
      remove_written();
      return store_failure(stored.error());
    }
    if (!*stored) {
      if (rounds >= 2) {
        remove_written();
        return std::unexpected(HistoryWriteError{
            ClipboardCaptureError::image("the image files went missing while they were stored"),
            true});
      }
      files_needed = true;  // removed meanwhile: written again
      continue;
    }
    // A row that came meanwhile keeps its own files.
    if (!(*stored)->inserted) remove_written();
    return std::move(**stored);
  }
}

}  // namespace tavik::clipboard
