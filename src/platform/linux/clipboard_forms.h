// How the clipboard's X11 targets map onto the pasteboard's logical forms, in
// both directions. No X connection is needed here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/selection_owner.h"
#include "platform/pasteboard.h"

namespace tavik::platform::x11 {

// The targets that may carry a logical form, best first (a name that is no
// logical form is its own target).
std::vector<std::string> targets_for_type(std::string_view type);

// The logical forms of an offered target list, in the list's order: each
// known target becomes its logical form (once), targets that describe the
// selection itself (TARGETS, TIMESTAMP, ...) are dropped, every other name is
// kept as it is, so that markers such as x-kde-passwordManagerHint show.
// `file_uris` says whether a file list target carried file: URIs; only then
// does it give the file-URL form.
std::vector<std::string> types_for_targets(const std::vector<std::string>& targets, bool file_uris);

// Whether the target is one of the file list targets.
bool is_file_list_target(std::string_view target);
// Whether a text/uri-list or x-special/gnome-copied-files body names a file: URI.
bool names_file_uri(std::string_view body);

// Whether an owner's answer to `target` (after INCR, what its chunks were)
// is in the kind asked for: the target's own type (for TEXT one of the text
// types) with 8-bit items. An answer of any other kind counts as no answer.
bool reply_in_kind(std::string_view target, std::string_view property_type, int format);

// The text of a selection answer to `target`: UTF-8 as it is, Latin-1
// (STRING) converted, and UTF-16 with a byte-order mark converted where the
// target and the answer's type leave the encoding open (never for UTF8_STRING
// or a charset=utf-8 form). Each invalid sequence becomes U+FFFD, as the
// toolkits read such text.
std::string selection_text(std::string_view target, std::string_view property_type,
                           std::string_view bytes);

// The selection forms that serve a pasteboard write.
std::vector<SelectionForm> forms_for_offers(const std::vector<PasteboardOffer>& offers);

}  // namespace tavik::platform::x11
