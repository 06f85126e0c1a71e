#pragma once

// The snippet record, the snippet form and its errors.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/error.h"

namespace tavik::store {

struct Snippet {
  std::string id{};
  std::string title{};
  std::string content{};
  std::optional<std::string> search_text{};
  std::optional<std::string> group_name{};
  int64_t created_at = 0;
  int64_t updated_at = 0;
  uint32_t used_count = 0;
  bool is_pinned = false;
  bool is_secret = false;

  bool operator==(const Snippet&) const = default;
};

struct CreateSnippetInput {
  std::string title{};
  std::string content{};
  std::optional<std::string> group_name{};
  int64_t now = 0;
  bool is_secret = false;
};

struct UpdateSnippetInput {
  std::string id{};
  std::string title{};
  std::string content{};
  std::optional<std::string> group_name{};
  int64_t now = 0;
  bool is_secret = false;
};

struct PreparedSnippetForm {
  std::string title{};
  std::string content{};
  std::string search_text{};
  std::optional<std::string> group_name{};
};

struct SnippetMutationError {
  enum class Kind { TitleRequired, ContentRequired, SnippetNotFound, Store };
  Kind kind = Kind::Store;
  std::optional<StoreError> store{};  // for Kind::Store

  static SnippetMutationError of(Kind kind) { return SnippetMutationError{kind, std::nullopt}; }
  SnippetMutationError() = default;
  SnippetMutationError(Kind k, std::optional<StoreError> s) : kind(k), store(std::move(s)) {}
  SnippetMutationError(StoreError error) : kind(Kind::Store), store(std::move(error)) {}

  std::string message() const;
};

// Trims the fields (Unicode white space) and builds the search text: the
// title, then the content unless the snippet is secret, then the group.
std::expected<PreparedSnippetForm, SnippetMutationError> prepare_snippet_form(
    std::string_view title, std::string_view content, const std::optional<std::string>& group_name,
    bool is_secret);

}  // namespace tavik::store
