#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.h"

namespace tavik::commands {

// Which list a command works on.
enum class LauncherMode { History, Snippets };
// Narrows a history search.
enum class HistoryKindFilter { All, Text, Image };
// What started a paste from the pinned shelf.
enum class PinnedPasteSource { Click, Hotkey };

// The snippet form as the front end sends it.
struct SnippetFormInput {
  std::string title;
  std::string content;
  std::optional<std::string> group_name;
  bool is_secret = false;
};

// Texts of the JSON reader's complaints; exposed for the readers of records
// that live beside the commands.
std::string describe_json(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

// Reads a command's JSON arguments from its payload. Every failure is the
// bridge-level rejection: a bare string naming the key and the command and
// carrying the JSON reader's complaint.
class ArgReader {
 public:
  // `payload` null means the call carried raw bytes rather than JSON.
  ArgReader(std::string_view command, const Json* payload) : command_(command), payload_(payload) {}

  std::expected<std::string, Json> text(std::string_view key) const;
  std::expected<bool, Json> flag(std::string_view key) const;
  std::expected<std::optional<std::string>, Json> optional_text(std::string_view key) const;
  std::expected<std::optional<std::uint64_t>, Json> optional_count(std::string_view key) const;
  std::expected<std::vector<std::uint8_t>, Json> byte_array(std::string_view key) const;
  std::expected<LauncherMode, Json> mode(std::string_view key) const;
  std::expected<HistoryKindFilter, Json> kind_filter(std::string_view key) const;
  std::expected<PinnedPasteSource, Json> pinned_source(std::string_view key) const;
  std::expected<SnippetFormInput, Json> snippet_form(std::string_view key) const;

  // The rejection for `key` with the given complaint.
  Json reject(std::string_view key, std::string_view complaint) const;
  // The value under a required key, for records read beside the commands.
  std::expected<const Json*, Json> value(std::string_view key) const { return required(key); }

 private:
  // The value under `key`: null when the key is absent, or the rejection.
  std::expected<const Json*, Json> lookup(std::string_view key) const;
  // The value under `key`, never null: an absent key is rejected.
  std::expected<const Json*, Json> required(std::string_view key) const;
  std::expected<std::size_t, Json> variant(std::string_view key,
                                           std::span<const std::string_view> names) const;

  std::string_view command_;
  const Json* payload_;
};

// Reads an enumeration given as its name, or as an object with a single key
// naming the variant and a null value. Returns the index into `names`.
std::expected<std::size_t, std::string> read_variant(const Json& value,
                                                     std::span<const std::string_view> names);

}  // namespace tavik::commands
