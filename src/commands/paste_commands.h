#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "commands/dispatcher.h"
#include "commands/paste_sequence.h"
#include "paste/paste_types.h"
#include "paste/primitives.h"
#include "recovery/local_log.h"
#include "store/store.h"

namespace tavik::commands {

// Why an item could not be pasted.
class PasteItemError {
 public:
  enum class Kind { NotFound, MissingImagePath, ReadImage, Store, Paste };

  static PasteItemError of(Kind kind, std::string detail = {}) {
    return PasteItemError(kind, std::move(detail));
  }
  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  PasteItemError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// What a paste of the item writes: a snippet's content (concealed when the
// snippet is secret), a text row with or without its rich forms, or an image
// row's PNG file. Runs with the store locked by the caller.
std::expected<paste::PasteClipboardContent, PasteItemError> resolve_paste_content(
    store::Store& store, LauncherMode mode, const std::string& id, bool plain);

// The sequence's pauses and the keyboard's modifier state, for real.
class SystemWaits : public PasteWaits {
 public:
  explicit SystemWaits(paste::PastePrimitives& primitives) : primitives_(primitives) {}
  void sleep(std::chrono::milliseconds duration) override;
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::uint32_t modifier_flags() override;

 private:
  paste::PastePrimitives& primitives_;
};

// A failed hide step, which never touches the pasteboard.
paste::PasteStepError hide_error(std::string message);

// Writes the paste failure's fixed text to the local log; a failure to write
// is printed.
void log_paste_failure(const recovery::LocalLogger& logger, const paste::PasteError& error);

// The pasteboard and the primitives, or the rejection naming what is missing.
std::expected<void, Json> check_services(Call& call);

}  // namespace tavik::commands
