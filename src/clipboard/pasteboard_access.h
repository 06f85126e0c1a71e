// The only code that reads and writes the system pasteboard, over the
// platform's Pasteboard: which forms a capture may read (markers and file
// URLs), the readers, the image as PNG, the writers, and what the monitor
// reads on each poll.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/clipboard_error.h"
#include "paste/paste_types.h"
#include "platform/image_conversion.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace tavik::clipboard {

using paste::PasteStepError;

// What the monitor reads.
class ClipboardListenerPlatform {
 public:
  virtual ~ClipboardListenerPlatform() = default;
  virtual std::uint32_t clipboard_sequence_number() = 0;
  virtual std::optional<std::string> foreground_source_app() = 0;
  virtual std::optional<std::string> self_exe_name() = 0;
  virtual bool has_secret_marker() = 0;
};

// What the image capture reads.
class ImageClipboardPlatform {
 public:
  virtual ~ImageClipboardPlatform() = default;
  virtual std::expected<std::vector<std::uint8_t>, ClipboardError> read_png_bytes() = 0;
};

// ASCII letters compared without case, every other byte exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Whether a list of forms carries a concealed or transient marker (ASCII
// case-insensitively).
bool lists_secret_marker(const std::vector<std::string>& types);

// Whether a capture may read `type` from a pasteboard listing `types`: never
// with a marker, only when listed exactly, and with file URLs listed only the
// PNG form.
bool type_available_in(const std::vector<std::string>& types, std::string_view type);

// One capture's look at the pasteboard: the forms are listed once, the marker
// and file-URL rules apply to that list, and each read has a byte ceiling
// while the whole reading shares one deadline.
class ClipboardReading {
 public:
  ClipboardReading(std::unique_ptr<platform::PasteboardReading> reading,
                   std::shared_ptr<platform::ImageConverter> converter);

  const std::vector<std::string>& types() const { return reading_->types(); }
  bool type_available(std::string_view type) const { return type_available_in(types(), type); }
  // Text forms are read as strings: bytes that are not UTF-8 become U+FFFD.
  std::expected<std::string, platform::ReadStop> read_string(std::string_view type,
                                                             std::size_t max_bytes);
  std::expected<std::vector<std::uint8_t>, platform::ReadStop> read_data(std::string_view type,
                                                                         std::size_t max_bytes);
  // The image as PNG bytes: the PNG form when it may be read, else the TIFF
  // form converted (Unavailable when it is no image).
  std::expected<std::vector<std::uint8_t>, platform::ReadStop> read_png_bytes(
      std::size_t max_bytes);

 private:
  std::unique_ptr<platform::PasteboardReading> reading_;
  std::shared_ptr<platform::ImageConverter> converter_;
};

class PasteboardAccess : public ClipboardListenerPlatform, public ImageClipboardPlatform {
 public:
  PasteboardAccess(std::shared_ptr<platform::Pasteboard> pasteboard,
                   std::shared_ptr<platform::Workspace> workspace,
                   std::shared_ptr<platform::ImageConverter> converter);

  platform::Pasteboard& pasteboard() { return *pasteboard_; }

  std::expected<ClipboardReading, platform::ReadStop> begin_reading(
      const platform::ReadBounds& bounds);

  std::vector<std::string> pasteboard_types();
  bool type_available(std::string_view type);
  std::expected<std::string, ClipboardError> read_string(std::string_view type);
  std::expected<std::vector<std::uint8_t>, ClipboardError> read_data(std::string_view type);

  // Writes the text with its optional HTML and RTF forms; the change count
  // after the write. A concealed write also offers the password-manager
  // marker, so that clipboard managers (this one included) skip it.
  std::expected<std::uint32_t, PasteStepError> write_clipboard_text_rich(
      std::string_view text, const std::optional<std::string>& html,
      const std::optional<std::vector<std::uint8_t>>& rtf, bool concealed = false);
  // Writes a PNG image together with its TIFF form.
  std::expected<std::uint32_t, PasteStepError> write_clipboard_png_image(
      std::span<const std::uint8_t> png);
  // The same, with the TIFF form made already.
  std::expected<std::uint32_t, PasteStepError> write_clipboard_image_forms(
      std::span<const std::uint8_t> png, std::span<const std::uint8_t> tiff);

  std::uint32_t clipboard_sequence_number() override;
  std::optional<std::string> foreground_source_app() override;
  std::optional<std::string> self_exe_name() override;
  bool has_secret_marker() override;
  std::expected<std::vector<std::uint8_t>, ClipboardError> read_png_bytes() override;

 private:
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::Workspace> workspace_;
  std::shared_ptr<platform::ImageConverter> converter_;
};

}  // namespace tavik::clipboard
