#pragma once

#include <expected>
#include <string>

#include "commands/args.h"
#include "paste/paste_types.h"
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

}  // namespace tavik::commands
