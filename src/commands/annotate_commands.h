// The annotate window's commands: opening it on a history image, handing the
// image over, and taking back the edited PNG to store it, paste it or save it
// as a file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/json.h"
#include "config/shared_config.h"
#include "paste/paste_types.h"
#include "shell/shell.h"
#include "store/shared_store.h"
#include "window/launcher_types.h"

namespace tavik::commands {

class AnnotateError {
 public:
  enum class Kind {
    SourceNotFound,
    NotImage,
    MissingImagePath,
    EmptyPng,
    Decode,
    Write,
    Store,
    Copy,
    Paste,
  };

  // `detail` is the codec's, the system's, the store's or the pasteboard's text.
  static AnnotateError of(Kind kind, std::string detail = {}) {
    return AnnotateError(kind, std::move(detail));
  }
  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  AnnotateError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The source the annotate view loads: {id, imageUrl, width, height, byteSize}.
std::expected<Json, AnnotateError> get_annotate_source_item(store::Store& store,
                                                            std::string_view id);

// Stores the edited PNG as a history image from "tavik.exe" (normalised, with
// its files unless a row has that image already), applies the retention plan
// and puts the image on the pasteboard through `platform`, as a capture
// stores an image: the decoding, encoding and file writes with no lock held,
// the row and the retention step under the store lock. A row that could not
// be stored leaves no image file behind; a stored row stays when the
// pasteboard write fails. Answers the stored row.
std::expected<store::ClipboardItem, AnnotateError> commit_annotated_image_with_platform(
    store::SharedStore& store, const config::SharedConfig& settings, std::string_view source_id,
    std::span<const std::uint8_t> png, std::int64_t now, paste::PastePlatform& platform);

// Writes the edited PNG, normalised, to `path` (".png" added when it has no
// extension) through a hidden temporary file beside it. Only a path that the
// shell's save dialog answered during this run is written, once.
std::expected<void, AnnotateError> save_annotated_png(shell::Shell& shell, const std::string& path,
                                                      std::span<const std::uint8_t> png);

// Where the annotate window goes on a work area: centred, with its top-left
// corner kept inside the work area when the window is larger. Without the
// window's size, the work area's top-left corner.
shell::LogicalPosition annotate_window_position(const window::ScreenRect& work_area,
                                                std::optional<shell::LogicalSize> window_size);

}  // namespace tavik::commands
