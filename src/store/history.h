#pragma once

// The history record and the inputs and results of its operations.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::store {

enum class ClipboardKind { Text, Image };

// "text" or "image", as in the database and the search's kind filter.
std::string_view to_string(ClipboardKind kind);
std::optional<ClipboardKind> parse_clipboard_kind(std::string_view text);

// One row of clipboard_items.
struct ClipboardItem {
  std::string id{};
  ClipboardKind kind = ClipboardKind::Text;
  std::optional<std::string> text_content{};
  std::optional<std::string> html_content{};
  std::optional<std::string> rtf_content{};
  std::optional<std::string> search_text{};
  // As stored, but for a stored path outside the current images (thumbnails)
  // folder, which the store's reads give as the file of the same name inside
  // it when there is one (see Store::image_file); the database keeps the
  // stored path.
  std::optional<std::string> image_path{};
  std::optional<std::string> thumbnail_path{};
  std::optional<uint32_t> width{};
  std::optional<uint32_t> height{};
  std::optional<uint64_t> byte_size{};
  std::string content_hash{};
  std::optional<std::string> source_app{};
  int64_t created_at = 0;
  int64_t last_used_at = 0;
  uint32_t used_count = 0;
  bool is_pinned = false;

  bool operator==(const ClipboardItem&) const = default;
};

struct UpsertClipboardTextInput {
  std::string text{};
  std::optional<std::string> html{};
  std::optional<std::string> rtf{};
  std::optional<std::string> source_app{};
  int64_t captured_at = 0;
};

struct UpsertClipboardImageInput {
  std::vector<uint8_t> bytes{};  // the normalised PNG
  std::filesystem::path image_path{};
  std::optional<std::filesystem::path> thumbnail_path{};
  std::optional<std::string> source_app{};
  int64_t captured_at = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct UpsertResult {
  std::string id{};
  std::string content_hash{};
  bool inserted = false;  // no row had this hash before
};

// The files of a deleted row, for the caller to remove. A path is only given
// when it lies directly inside the images or thumbnails directory; files
// elsewhere are never touched.
struct DeleteResult {
  std::optional<std::filesystem::path> image_path{};
  std::optional<std::filesystem::path> thumbnail_path{};
  bool deleted = false;
};

}  // namespace tavik::store
