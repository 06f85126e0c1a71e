#include "platform/linux/clipboard_forms.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "common/text.h"

namespace tavik::platform::x11 {
namespace {

namespace type = pasteboard_type;

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Each target stands in one row only, so the reverse lookup, which stops at the first match, has a
// single answer.
struct Mapping {
  std::string_view type;
  std::vector<std::string_view> targets;  // best first
};

// Plain text: the UTF-8 targets first, then the older ones.
const std::vector<Mapping>& mappings() {
  static const std::vector<Mapping> table = {
      {type::kPlainText,
       {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain;charset=UTF-8", "text/plain",
        "STRING", "TEXT"}},
      {type::kHtml, {"text/html"}},
      {type::kRtf, {"text/rtf", "application/rtf"}},
      {type::kPng, {"image/png"}},
      {type::kTiff, {"image/tiff"}},
      {type::kFileUrl, {"text/uri-list", "x-special/gnome-copied-files"}},
  };
  return table;
}

// Targets that describe the selection rather than carry a form of it.
bool is_meta_target(std::string_view target) {
  static const std::string_view names[] = {"TARGETS",        "TIMESTAMP", "MULTIPLE",
                                           "SAVE_TARGETS",   "DELETE",    "INSERT_SELECTION",
                                           "INSERT_PROPERTY"};
  return std::find(std::begin(names), std::end(names), target) != std::end(names);
}

const Mapping* mapping_for_target(std::string_view target) {
  for (const Mapping& mapping : mappings()) {
    if (std::find(mapping.targets.begin(), mapping.targets.end(), target) !=
        mapping.targets.end()) {
      return &mapping;
    }
  }
  return nullptr;
}

// Writes one code point as one to four bytes: 0xE9 becomes 0xC0 | 0x03 and 0x80 | 0x29, that is C3
// A9. Nothing is checked here, so callers must keep out surrogates and values above 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 text as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string from_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  auto unit = [&](size_t i) -> std::uint32_t {
    auto lo = static_cast<unsigned char>(bytes[i]), hi = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (hi << 8 | lo) : (lo << 8 | hi);
  };
  size_t length = bytes.size() & ~size_t{1};
  for (size_t i = 0; i < length; i += 2) {
    std::uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00) {
      std::uint32_t low = i + 3 < length ? unit(i + 2) : 0;
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        code = kReplacementCharacter;  // a high surrogate without its low half
      }
    } else if (code >= 0xDC00 && code < 0xE000) {
      code = kReplacementCharacter;  // a low surrogate alone
    }
    if (code == 0 && i + 2 >= length) break;  // a closing terminator
    append_utf8(out, code);
  }
  return out;
}

// Latin-1 form of UTF-8 text, or nullopt when some character has none.
std::optional<std::string> to_latin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Whether a target or type says its text is UTF-8.
bool names_utf8(std::string_view name) {
  if (name == "UTF8_STRING") return true;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("charset=utf-8") != std::string::npos;
}

}  // namespace

std::vector<std::string> targets_for_type(std::string_view type) {
  for (const Mapping& mapping : mappings()) {
    if (mapping.type == type) return {mapping.targets.begin(), mapping.targets.end()};
  }
  // A type without a row is used as a target name itself, which mirrors how types_for_targets()
  // passes unknown targets through.
  return {std::string(type)};
}

std::vector<std::string> types_for_targets(const std::vector<std::string>& targets,
                                           bool file_uris) {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    // Several targets can lead to one type, which is listed once, at its first place: UTF8_STRING,
    // STRING, text/html gives plain text, then HTML.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  };
  for (const std::string& target : targets) {
    if (is_meta_target(target)) continue;
    const Mapping* mapping = mapping_for_target(target);
    if (mapping == nullptr) {
      add(target);
    } else if (mapping->type != type::kFileUrl || file_uris) {
      add(mapping->type);
    }
  }
  return out;
}

bool is_file_list_target(std::string_view target) {
  const Mapping* mapping = mapping_for_target(target);
  return mapping != nullptr && mapping->type == type::kFileUrl;
}

bool names_file_uri(std::string_view body) {
  // text/uri-list: one URI a line, "#" lines are comments; the GNOME form
  // starts with a "copy" or "cut" line. URI schemes compare case-insensitively.
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines and the GNOME "copy" or "cut" line need no case of their own, since neither
    // starts with "file:".
    if (line.size() >= 5) {
      std::string scheme(line.substr(0, 5));
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (scheme == "file:") return true;
    }
    start = end + 1;
  }
  return false;
}

bool reply_in_kind(std::string_view target, std::string_view property_type, int format) {
  if (format != 8) return false;
  if (property_type == target) return true;
  // TEXT leaves the encoding to the owner (ICCCM): it answers in one of the
  // text types.
  return target == "TEXT" && (property_type == "STRING" || property_type == "UTF8_STRING" ||
                              property_type == "COMPOUND_TEXT");
}

std::string selection_text(std::string_view target, std::string_view property_type,
                           std::string_view bytes) {
  if (property_type == "STRING") {
    std::string out;
    for (unsigned char c : bytes) append_utf8(out, c);
    return out;
  }
  if (bytes.size() >= 2 && !names_utf8(target) && !names_utf8(property_type)) {
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return from_utf16(bytes.substr(2), true);
    if (b0 == 0xFE && b1 == 0xFF) return from_utf16(bytes.substr(2), false);
  }
  return to_valid_utf8(bytes);
}

std::vector<SelectionForm> forms_for_offers(const std::vector<PasteboardOffer>& offers) {
  std::vector<SelectionForm> forms;
  for (const PasteboardOffer& offer : offers) {
    std::string data(offer.bytes.begin(), offer.bytes.end());
    if (offer.type == type::kPlainText) {
      for (std::string_view target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
        forms.push_back({std::string(target), "", data});
      }
      // TEXT leaves the choice of encoding to the selection's owner, so the form names the one its
      // data uses.
      forms.push_back({"TEXT", "UTF8_STRING", data});
      // The Latin-1 target only when the text has a Latin-1 form.
      if (std::optional<std::string> latin1 = to_latin1(data)) {
        forms.push_back({"STRING", "STRING", std::move(*latin1)});
      }
      continue;
    }
    // A type with several targets gives one form for each, all with the same bytes: RTF is offered
    // as text/rtf and application/rtf.
    for (const std::string& target : targets_for_type(offer.type)) {
      if (offer.type == type::kFileUrl) break;  // never written
      forms.push_back({target, "", data});
    }
  }
  return forms;
}

}  // namespace tavik::platform::x11
