/*
 * Serialises clipboard history items and snippets as JSON text, appended to the caller's string
 * through a small chained writer. Well-formed UTF-8 strings are escaped by hand in one pass, while
 * others go through the JSON library, which can substitute the bad bytes. The functions that
 * return a JSON value build the same text and parse it, so the fields of each shape are defined in
 * one place.
 */
#include "commands/records.h"

#include <charconv>

#include "commands/asset_url.h"

namespace tavik::commands {
namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  // Read as unsigned, because a signed char would make bytes from 0x80 up negative and break the
  // comparisons below.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // These bounds apply to the second byte only and are narrowed for four lead bytes. For
    // example, E0 80 80 is an overlong form and fails against lo 0xA0, and ED A0 80 would be the
    // surrogate U+D800 and fails against hi 0x9F.
    unsigned lo = 0x80, hi = 0xBF;
    if (*p >= 0xC2 && *p <= 0xDF) {
      extra = 1;
    } else if (*p >= 0xE0 && *p <= 0xEF) {
      extra = 2;
      if (*p == 0xE0) lo = 0xA0;
      if (*p == 0xED) hi = 0x9F;
    } else if (*p >= 0xF0 && *p <= 0xF4) {
      extra = 3;
      if (*p == 0xF0) lo = 0x90;
      if (*p == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The remaining length includes the lead byte, so a sequence needs extra + 1 bytes. With E3 81
    // at the end, 2 <= 2 rejects it before p[2] could be read past the end.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += extra + 1;
  }
  return true;
}

// Writes JSON text the way the JSON writer does (no indent, non-ASCII kept,
// invalid UTF-8 replaced), straight into one string.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // Call this before the first field and end() after the last; neither order is checked.
  Writer& begin() {
    out_ += '{';
    first_ = true;
    return *this;
  }
  void end() { out_ += '}'; }

  Writer& text(const char* key, std::string_view value) {
    name(key);
    string(value);
    return *this;
  }
  // An absent value is written as null, so the key is present either way.
  Writer& optional_text(const char* key, const std::optional<std::string>& value) {
    name(key);
    if (value) {
      string(*value);
    } else {
      out_ += "null";
    }
    return *this;
  }
  template <class N>
  Writer& number(const char* key, N value) {
    name(key);
    // A 64-bit integer takes at most 20 characters with its sign, so the buffer cannot run out for
    // one and ec is not looked at.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, end);
    return *this;
  }
  Writer& flag(const char* key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
  }

 private:
  // The comma goes before every field but the first. Keys are copied without escaping, so they
  // must be plain literals with no quotes, backslashes or control characters.
  void name(const char* key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }

  void string(std::string_view s) {
    if (!valid_utf8(s)) {
      // The replace handler is needed because the library's default one throws on invalid UTF-8.
      // dump() supplies the surrounding quotes itself.
      out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_.reserve(out_.size() + s.size() + 2);
    out_ += '"';
    std::size_t run = 0;  // start of the bytes copied as they are
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      // Bytes that need no escape, non-ASCII ones included, just extend the current run.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      // Flushes the run before the escape. For a"b the quote is at i = 1: "a" is appended, run
      // becomes 2, the escape follows, and "b" is appended after the loop.
      out_.append(s.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default: {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(escaped, sizeof escaped);
        }
      }
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

void append_history_item_json(std::string& out, const store::ClipboardItem& item) {
  Writer w(out);
  if (item.kind == store::ClipboardKind::Image) {
    std::string image_url = item.image_path ? asset_file_url(*item.image_path) : "";
    // Without a thumbnail the full image's URL stands in for it. With neither path, both URLs are
    // empty strings rather than null.
    std::string thumbnail_url =
        item.thumbnail_path ? asset_file_url(*item.thumbnail_path) : image_url;
    w.begin()
        .text("mode", "history")
        .text("kind", "image")
        .text("id", item.id)
        .text("thumbnailUrl", thumbnail_url)
        .text("imageUrl", image_url)
        .number("copiedAt", item.last_used_at)
        .optional_text("sourceApp", item.source_app)
        .number("width", item.width.value_or(0))
        .number("height", item.height.value_or(0))
        .number("byteSize", item.byte_size.value_or(0))
        .number("usedCount", item.used_count)
        .flag("isPinned", item.is_pinned)
        .end();
    return;
  }
  // Every kind other than Image takes this shape. Missing text becomes an empty string, and of the
  // HTML and RTF only their presence is reported.
  w.begin()
      .text("mode", "history")
      .text("kind", "text")
      .text("id", item.id)
      .text("text", item.text_content ? std::string_view(*item.text_content) : "")
      .number("copiedAt", item.last_used_at)
      .optional_text("sourceApp", item.source_app)
      .number("usedCount", item.used_count)
      .flag("isPinned", item.is_pinned)
      .flag("hasRichText", item.html_content.has_value() || item.rtf_content.has_value())
      .end();
}

void append_snippet_json(std::string& out, const store::Snippet& snippet) {
  // The temporary writer lives until the end of the whole statement, so the reference each call
  // returns stays valid along the chain.
  Writer(out)
      .begin()
      .text("mode", "snippets")
      .text("kind", "snippet")
      .text("id", snippet.id)
      .text("title", snippet.title)
      .text("content", snippet.content)
      .optional_text("groupName", snippet.group_name)
      .number("updatedAt", snippet.updated_at)
      .number("usedCount", snippet.used_count)
      .flag("isPinned", snippet.is_pinned)
      .flag("isSecret", snippet.is_secret)
      .end();
}

Json history_item_to_dto(const store::ClipboardItem& item) {
  std::string text;
  append_history_item_json(text, item);
  return Json::parse(text);
}

Json snippet_to_dto(const store::Snippet& snippet) {
  std::string text;
  append_snippet_json(text, snippet);
  return Json::parse(text);
}

}  // namespace tavik::commands
