/*
 * Applies the capture rules to a pasteboard's list of forms and converts between the platform's
 * raw bytes and the text, PNG and TIFF that callers use. Reading comes in two variants: a bounded
 * ClipboardReading, and direct PasteboardAccess calls that ask the pasteboard afresh. The plain
 * string and data readers do not apply the capture rules themselves, so a capture asks
 * type_available first. Writers gather their forms into one list and hand it over in a single
 * write, whose failure says whether the pasteboard was touched.
 */
#include "clipboard/pasteboard_access.h"

#include <algorithm>

#include "common/text.h"

namespace tavik::clipboard {
namespace {

namespace type = platform::pasteboard_type;

bool listed(const std::vector<std::string>& types, std::string_view type) {
  return std::ranges::find(types, type) != types.end();
}

// The change count is passed on only when the pasteboard was touched: a touched failure at count
// 42 gives true and 42, an untouched one false and 0. SequenceRecordingPastePlatform::recorded()
// relies on these two fields to choose between record and cancel.
PasteStepError write_failed(const platform::PasteboardWriteFailure& failure) {
  return PasteStepError{"NSPasteboard write failed", std::nullopt, failure.touched,
                        failure.touched ? failure.change_count : 0};
}

// Copies the bytes, so the offer does not depend on the caller's buffer.
platform::PasteboardOffer offer(std::string_view type, std::span<const std::uint8_t> bytes) {
  return {std::string(type), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

platform::PasteboardOffer offer(std::string_view type, std::string_view text) {
  return {std::string(type), std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

// std::ranges::equal compares lengths too, so a prefix does not match. The folding is done by hand
// because std::tolower depends on the locale and is undefined for negative char values.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool lists_secret_marker(const std::vector<std::string>& types) {
  return std::ranges::any_of(types, [](const std::string& listed_type) {
    return ascii_iequals(listed_type, type::kConcealed) ||
           ascii_iequals(listed_type, type::kTransient) ||
           ascii_iequals(listed_type, type::kPasswordManagerHint);
  });
}

// The order of the tests matters: a marker outranks everything, even PNG. A list of file URL, TIFF
// and PNG allows the PNG but not the TIFF, and the file URL form itself is refused as well.
// Without the file URL both images may be read.
bool type_available_in(const std::vector<std::string>& types, std::string_view asked) {
  if (lists_secret_marker(types)) return false;
  if (!listed(types, asked)) return false;
  if (asked == type::kPng) return true;
  return !listed(types, type::kFileUrl);
}

ClipboardReading::ClipboardReading(std::unique_ptr<platform::PasteboardReading> reading,
                                   std::shared_ptr<platform::ImageConverter> converter)
    : reading_(std::move(reading)), converter_(std::move(converter)) {}

std::expected<std::string, platform::ReadStop> ClipboardReading::read_string(
    std::string_view asked, std::size_t max_bytes) {
  auto text = reading_->read_string(asked, max_bytes);
  if (!text) return std::unexpected(text.error());
  // The byte ceiling applies to the raw text. Replacement comes afterwards and can lengthen the
  // result, since U+FFFD takes three bytes in UTF-8.
  return to_valid_utf8(*text);
}

std::expected<std::vector<std::uint8_t>, platform::ReadStop> ClipboardReading::read_data(
    std::string_view asked, std::size_t max_bytes) {
  return reading_->read_data(asked, max_bytes);
}

std::expected<std::vector<std::uint8_t>, platform::ReadStop> ClipboardReading::read_png_bytes(
    std::size_t max_bytes) {
  if (type_available(type::kPng)) return read_data(type::kPng, max_bytes);
  // Here max_bytes limits the TIFF data read, not the size of the PNG made from it.
  auto tiff = reading_->read_data(type::kTiff, max_bytes);
  if (!tiff) return std::unexpected(tiff.error());
  std::optional<std::vector<std::uint8_t>> png;
  // A reading without a converter ends like a failed conversion: png stays empty and the caller
  // gets Unavailable.
  if (converter_) png = converter_->tiff_to_png(*tiff);
  if (!png) return std::unexpected(platform::ReadStop::Unavailable);
  return std::move(*png);
}

// The three objects are used without a null test in the methods below, so each must be set by the
// caller.
PasteboardAccess::PasteboardAccess(std::shared_ptr<platform::Pasteboard> pasteboard,
                                   std::shared_ptr<platform::Workspace> workspace,
                                   std::shared_ptr<platform::ImageConverter> converter)
    : pasteboard_(std::move(pasteboard)),
      workspace_(std::move(workspace)),
      converter_(std::move(converter)) {}

std::expected<ClipboardReading, platform::ReadStop> PasteboardAccess::begin_reading(
    const platform::ReadBounds& bounds) {
  auto reading = pasteboard_->begin_reading(bounds);
  if (!reading) return std::unexpected(reading.error());
  return ClipboardReading(std::move(*reading), converter_);
}

std::vector<std::string> PasteboardAccess::pasteboard_types() { return pasteboard_->types(); }

bool PasteboardAccess::type_available(std::string_view asked) {
  return type_available_in(pasteboard_types(), asked);
}

std::expected<std::string, ClipboardError> PasteboardAccess::read_string(std::string_view asked) {
  auto text = pasteboard_->read_string(asked);
  if (!text) return std::unexpected(ClipboardError::format_unavailable(std::string(asked)));
  // A text form is read as a string, like the system's own string reader:
  // bytes that are not UTF-8 become U+FFFD.
  return to_valid_utf8(*text);
}

std::expected<std::vector<std::uint8_t>, ClipboardError> PasteboardAccess::read_data(
    std::string_view asked) {
  auto bytes = pasteboard_->read_data(asked);
  if (!bytes) return std::unexpected(ClipboardError::format_unavailable(std::string(asked)));
  return std::move(*bytes);
}

std::expected<std::uint32_t, PasteStepError> PasteboardAccess::write_clipboard_text_rich(
    std::string_view text, const std::optional<std::string>& html,
    const std::optional<std::vector<std::uint8_t>>& rtf, bool concealed) {
  std::vector<platform::PasteboardOffer> offers;
  // Plain text is offered first and in every case, even when it is empty; the richer forms follow
  // only when present.
  offers.push_back(offer(type::kPlainText, text));
  if (html) offers.push_back(offer(type::kHtml, *html));
  if (rtf) offers.push_back(offer(type::kRtf, *rtf));
  // What counts for lists_secret_marker is that this type is listed; it does not look at the bytes
  // offered with it.
  if (concealed) offers.push_back(offer(type::kPasswordManagerHint, "secret"));
  auto written = pasteboard_->write(offers);
  if (!written) return std::unexpected(write_failed(written.error()));
  return *written;
}

std::expected<std::uint32_t, PasteStepError> PasteboardAccess::write_clipboard_png_image(
    std::span<const std::uint8_t> png) {
  // Both forms are ready before the pasteboard is touched.
  auto tiff = converter_->png_to_tiff(png);
  // The error says that nothing was written, so the previous pasteboard contents remain and no
  // change count is recorded.
  if (!tiff) return std::unexpected(PasteStepError{"PNG decode failed", std::nullopt, false, 0});
  return write_clipboard_image_forms(png, *tiff);
}

std::expected<std::uint32_t, PasteStepError> PasteboardAccess::write_clipboard_image_forms(
    std::span<const std::uint8_t> png, std::span<const std::uint8_t> tiff) {
  // The two spans are not compared with each other; the caller answers for their showing the same
  // picture.
  std::vector<platform::PasteboardOffer> offers;
  offers.push_back(offer(type::kPng, png));
  offers.push_back(offer(type::kTiff, tiff));
  auto written = pasteboard_->write(offers);
  if (!written) return std::unexpected(write_failed(written.error()));
  return *written;
}

std::uint32_t PasteboardAccess::clipboard_sequence_number() { return pasteboard_->change_count(); }

std::optional<std::string> PasteboardAccess::foreground_source_app() {
  auto app = workspace_->frontmost_app();
  if (!app) return std::nullopt;
  return app->app_id;
}

std::optional<std::string> PasteboardAccess::self_exe_name() { return workspace_->self_app_id(); }

bool PasteboardAccess::has_secret_marker() { return lists_secret_marker(pasteboard_types()); }

// Works like ClipboardReading::read_png_bytes but with no byte ceiling. A TIFF that cannot be read
// and one that cannot be converted end in the same error, which names the TIFF form.
std::expected<std::vector<std::uint8_t>, ClipboardError> PasteboardAccess::read_png_bytes() {
  if (type_available(type::kPng)) return read_data(type::kPng);
  auto tiff = pasteboard_->read_data(type::kTiff);
  std::optional<std::vector<std::uint8_t>> png;
  if (tiff) png = converter_->tiff_to_png(*tiff);
  if (!png) return std::unexpected(ClipboardError::format_unavailable(std::string(type::kTiff)));
  return std::move(*png);
}

}  // namespace tavik::clipboard
