#pragma once

// The fixed message of each kind of a module's error, as one table instead of
// a switch in every module.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik::common {

// A kind's text. With `then_detail`, the failing step's detail follows it (an
// empty text is the detail alone).
template <class Kind>
struct KindText {
  Kind kind;
  std::string_view text;
  bool then_detail = false;
};

// The message of `kind`: its text, with the detail after it when the table
// says so; the detail alone for a kind the table lacks.
template <class Kind, std::size_t N>
std::string kind_message(const KindText<Kind> (&texts)[N], Kind kind, std::string_view detail) {
  for (const auto& entry : texts) {
    if (entry.kind != kind) continue;
    std::string message(entry.text);
    if (entry.then_detail) message += detail;
    return message;
  }
  return std::string(detail);
}

}  // namespace tavik::common
