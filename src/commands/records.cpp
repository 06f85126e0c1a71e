#include "commands/records.h"

#include "commands/asset_url.h"

namespace tavik::commands {
namespace {

Json optional_text(std::optional<std::string> text) {
  return text ? Json(std::move(*text)) : Json(nullptr);
}

// Builds an object in the order its fields are added. The keys are fixed and
// distinct, so they are appended without the lookup that operator[] does.
class Record {
 public:
  explicit Record(std::size_t fields) : json_(Json::object()) { fields_().reserve(fields); }
  template <class V>
  Record& add(const char* key, V&& value) {
    fields_().emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }
  Json take() { return std::move(json_); }

 private:
  std::vector<std::pair<const std::string, Json>>& fields_() {
    return json_.get_ref<Json::object_t&>();
  }
  Json json_;
};

}  // namespace

Json history_item_to_dto(const store::ClipboardItem& item) {
  return history_item_to_dto(store::ClipboardItem(item));
}

Json history_item_to_dto(store::ClipboardItem&& item) {
  if (item.kind == store::ClipboardKind::Image) {
    std::string image_url = item.image_path ? asset_file_url(*item.image_path) : "";
    std::string thumbnail_url =
        item.thumbnail_path ? asset_file_url(*item.thumbnail_path) : image_url;
    return Record(12)
        .add("mode", "history")
        .add("kind", "image")
        .add("id", std::move(item.id))
        .add("thumbnailUrl", std::move(thumbnail_url))
        .add("imageUrl", std::move(image_url))
        .add("copiedAt", item.last_used_at)
        .add("sourceApp", optional_text(std::move(item.source_app)))
        .add("width", item.width.value_or(0))
        .add("height", item.height.value_or(0))
        .add("byteSize", item.byte_size.value_or(0))
        .add("usedCount", item.used_count)
        .add("isPinned", item.is_pinned)
        .take();
  }
  return Record(9)
      .add("mode", "history")
      .add("kind", "text")
      .add("id", std::move(item.id))
      .add("text", std::move(item.text_content).value_or(""))
      .add("copiedAt", item.last_used_at)
      .add("sourceApp", optional_text(std::move(item.source_app)))
      .add("usedCount", item.used_count)
      .add("isPinned", item.is_pinned)
      .add("hasRichText", item.html_content.has_value() || item.rtf_content.has_value())
      .take();
}

Json snippet_to_dto(const store::Snippet& snippet) {
  return Record(10)
      .add("mode", "snippets")
      .add("kind", "snippet")
      .add("id", snippet.id)
      .add("title", snippet.title)
      .add("content", snippet.content)
      .add("groupName", optional_text(snippet.group_name))
      .add("updatedAt", snippet.updated_at)
      .add("usedCount", snippet.used_count)
      .add("isPinned", snippet.is_pinned)
      .add("isSecret", snippet.is_secret)
      .take();
}

}  // namespace tavik::commands
