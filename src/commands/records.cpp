#include "commands/records.h"

#include "commands/asset_url.h"

namespace tavik::commands {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json history_item_to_dto(const store::ClipboardItem& item) {
  Json out = Json::object();
  out["mode"] = "history";
  if (item.kind == store::ClipboardKind::Image) {
    const std::string image_url = item.image_path ? asset_file_url(*item.image_path) : "";
    out["kind"] = "image";
    out["id"] = item.id;
    out["thumbnailUrl"] = item.thumbnail_path ? asset_file_url(*item.thumbnail_path) : image_url;
    out["imageUrl"] = image_url;
    out["copiedAt"] = item.last_used_at;
    out["sourceApp"] = optional_text(item.source_app);
    out["width"] = item.width.value_or(0);
    out["height"] = item.height.value_or(0);
    out["byteSize"] = item.byte_size.value_or(0);
    out["usedCount"] = item.used_count;
    out["isPinned"] = item.is_pinned;
    return out;
  }
  out["kind"] = "text";
  out["id"] = item.id;
  out["text"] = item.text_content.value_or("");
  out["copiedAt"] = item.last_used_at;
  out["sourceApp"] = optional_text(item.source_app);
  out["usedCount"] = item.used_count;
  out["isPinned"] = item.is_pinned;
  out["hasRichText"] = item.html_content.has_value() || item.rtf_content.has_value();
  return out;
}

Json snippet_to_dto(const store::Snippet& snippet) {
  Json out = Json::object();
  out["mode"] = "snippets";
  out["kind"] = "snippet";
  out["id"] = snippet.id;
  out["title"] = snippet.title;
  out["content"] = snippet.content;
  out["groupName"] = optional_text(snippet.group_name);
  out["updatedAt"] = snippet.updated_at;
  out["usedCount"] = snippet.used_count;
  out["isPinned"] = snippet.is_pinned;
  out["isSecret"] = snippet.is_secret;
  return out;
}

}  // namespace tavik::commands
