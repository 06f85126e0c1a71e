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
