// The clipboard's target mapping and the screen arithmetic, without a display.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/clipboard_forms.h"
#include "platform/screens.h"

namespace tavik::platform::x11 {
namespace {

namespace type = pasteboard_type;
using Strings = std::vector<std::string>;

// The expected lists are compared in order: a type stands where its first target stood, and later
// targets for it add nothing. UTF8_STRING, STRING and TEXT thus give one public.utf8-plain-text,
// while TARGETS and TIMESTAMP give none. A target with no logical type here, such as image/bmp,
// keeps its own name. A URI list counts as files only when the flag says that it names some.
TEST(ClipboardForms, TargetsBecomeLogicalTypes) {
  struct Case {
    Strings targets;
    bool file_uris;
    Strings expected;
  };
  const Case cases[] = {
      {{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT"},
       false,
       {"public.utf8-plain-text"}},
      {{"text/html", "UTF8_STRING", "text/rtf", "application/rtf"},
       false,
       {"public.html", "public.utf8-plain-text", "public.rtf"}},
      {{"image/png", "image/tiff", "image/bmp"}, false, {"public.png", "public.tiff", "image/bmp"}},
      {{"x-kde-passwordManagerHint", "text/plain"},
       false,
       {"x-kde-passwordManagerHint", "public.utf8-plain-text"}},
      {{"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"},
       true,
       {"public.file-url", "public.utf8-plain-text"}},
      {{"text/uri-list", "UTF8_STRING"}, false, {"public.utf8-plain-text"}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(types_for_targets(c.targets, c.file_uris), c.expected)
        << ::testing::PrintToString(c.targets);
  }
}

// The scheme must open a line, in either letter case shown. A leading copy line does not hide the
// URI after it, but a scheme in the middle of an https address or behind a # does not count.
TEST(ClipboardForms, FileListsNeedAFileUri) {
  struct Case {
    std::string body;
    bool expected;
  };
  const Case cases[] = {
      {"file:///home/u/a.txt\r\n", true},
      {"# comment\r\nFile:///x\r\n", true},
      {"copy\nfile:///tmp/b", true},
      {"cut\n", false},
      {"https://example.org/file:///x\r\n", false},
      {"# file:///commented\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_file_uri(c.body), c.expected) << c.body;
}

// Both the target asked for and the type answered matter: TEXT answered as UTF8_STRING is decoded
// as UTF-8, even when the bytes begin like a UTF-16 mark. STRING is Latin-1, so the single byte EF
// becomes C3 AF.
TEST(ClipboardForms, SelectionTextDecodesWhatOwnersSend) {
  struct Case {
    std::string target;
    std::string type;
    std::string bytes;
    std::string expected;
  };
  // Text is kept whatever its faults: each invalid sequence becomes U+FFFD.
  const std::string bad = "\xef\xbf\xbd";
  // Bodies with zero bytes carry an explicit length, since a plain literal would end at the first
  // zero. Literals are split after \xfe or \xff where the next letters are hex digits, which the
  // escape would otherwise swallow. The number of replacements follows the longest valid start of
  // a sequence: E2 82 could still have become a character, so it gives one, while A0 can never
  // follow ED, so ED A0 80 gives three.
  const Case cases[] = {
      {"UTF8_STRING", "UTF8_STRING", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80",
       "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"},
      {"STRING", "STRING", "na\xefve", "na\xc3\xafve"},
      {"text/html", "text/html", std::string("\xff\xfe<\0b\0>\0", 8), "<b>"},
      {"text/html", "text/html", std::string("\xfe\xff\0<\xd8\x3d\xde\x00", 8),
       "<\xf0\x9f\x98\x80"},
      {"text/html", "text/html", std::string("\xff\xfe\x00\xdc", 4), bad},  // lone low surrogate
      {"text/html", "text/html", std::string("\xff\xfe\x3d\xd8h\0", 6),
       bad + "h"},  // a high surrogate without its low half
      {"text/plain", "text/plain", std::string("\xff\xfeh\0i\0", 6), "hi"},
      // A byte-order mark means UTF-16 only where the encoding is left open.
      {"UTF8_STRING", "UTF8_STRING",
       "\xff\xfe"
       "ab-not",
       bad + bad + "ab-not"},
      {"text/plain;charset=utf-8", "text/plain;charset=utf-8",
       "\xff\xfe"
       "ab",
       bad + bad + "ab"},
      {"TEXT", "UTF8_STRING",
       "\xfe\xff"
       "ab",
       bad + bad + "ab"},
      {"UTF8_STRING", "UTF8_STRING", "\xc3(", bad + "("},
      {"UTF8_STRING", "UTF8_STRING", "\xed\xa0\x80", bad + bad + bad},  // an encoded surrogate
      {"UTF8_STRING", "UTF8_STRING", "\xc0\xaf", bad + bad},            // an overlong form
      {"UTF8_STRING", "UTF8_STRING", "one bad \xff byte", "one bad " + bad + " byte"},
      {"UTF8_STRING", "UTF8_STRING", "cut \xe2\x82", "cut " + bad},  // a sequence cut short
      {"UTF8_STRING", "UTF8_STRING", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_text(c.target, c.type, c.bytes), c.expected)
        << c.target << " " << ::testing::PrintToString(c.bytes);
  }
}

// Except for TEXT, the type must equal the target, even between two text types. The format must be
// 8 bits per item in every case, so TEXT answered as UTF8_STRING in format 16 is refused as well.
TEST(ClipboardForms, RepliesCountOnlyInTheKindAskedFor) {
  struct Case {
    std::string target;
    std::string type;
    int format;
    bool accepted;
  };
  const Case cases[] = {
      {"UTF8_STRING", "UTF8_STRING", 8, true},
      {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, true},
      {"image/png", "image/png", 8, true},
      {"UTF8_STRING", "INTEGER", 32, false},
      {"UTF8_STRING", "INTEGER", 8, false},
      {"UTF8_STRING", "UTF8_STRING", 16, false},
      {"UTF8_STRING", "UTF8_STRING", 32, false},
      {"UTF8_STRING", "STRING", 8, false},
      {"text/plain", "UTF8_STRING", 8, false},
      {"image/png", "image/tiff", 8, false},
      {"text/html", "", 8, false},  // an answer without a type
      // TEXT leaves the encoding to the owner.
      {"TEXT", "UTF8_STRING", 8, true},
      {"TEXT", "STRING", 8, true},
      {"TEXT", "COMPOUND_TEXT", 8, true},
      {"TEXT", "INTEGER", 8, false},
      {"TEXT", "UTF8_STRING", 16, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_in_kind(c.target, c.type, c.format), c.accepted)
        << c.target << " answered as " << c.type << "/" << c.format;
  }
}

// One offer fans out into several targets, and the order is part of the check: forms follow the
// order of the offers, with the UTF-8 targets ahead of STRING. Latin-1 ends at U+00FF, so é
// (U+00E9) keeps STRING and the euro sign (U+20AC) loses it.
TEST(ClipboardForms, WritesServeEveryTargetOfEachForm) {
  auto targets_of = [](const std::vector<PasteboardOffer>& offers) {
    Strings out;
    for (const SelectionForm& form : forms_for_offers(offers)) out.push_back(form.target);
    return out;
  };
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(targets_of({{std::string(type::kPlainText), bytes("caf\xc3\xa9")},
                        {std::string(type::kHtml), bytes("<p>")},
                        {std::string(type::kRtf), bytes("{\\rtf1}")}}),
            (Strings{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING",
                     "text/html", "text/rtf", "application/rtf"}));
  // Text outside Latin-1 offers no STRING target.
  EXPECT_EQ(targets_of({{std::string(type::kPlainText), bytes("\xe2\x82\xac")}}),
            (Strings{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}));
  EXPECT_EQ(targets_of({{std::string(type::kPng), bytes("png")}}), Strings{"image/png"});
  auto forms = forms_for_offers({{std::string(type::kPlainText), bytes("caf\xc3\xa9")}});
  // The indexes rely on the order checked above: 3 is TEXT and 4 is STRING, where C3 A9 has become
  // the single byte E9.
  EXPECT_EQ(forms[4].data, "caf\xe9");
  EXPECT_EQ(forms[3].type, "UTF8_STRING") << "TEXT is answered as UTF-8";
}

// Position is signed and size is not, so a width of -3 becomes 0 while an x of -2.5 becomes -3.
// Values beyond the range stop at its ends, and NaN becomes 0 in all four fields.
TEST(ScreenArithmetic, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    FloatRect rect;
    ScreenRect expected;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{0.5, -0.5, 1.5, 2.49}, {1, -1, 2, 2}},
      {{-2.5, 2.5, -3, 0.5}, {-3, 3, 0, 1}},
      {{1e12, -1e12, 1e12, 1e12}, {INT32_MAX, INT32_MIN, UINT32_MAX, UINT32_MAX}},
      {{nan, nan, nan, nan}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_screen_rect(c.rect), c.expected);
}

TEST(ScreenArithmetic, LargestOverlapPicksTheScreen) {
  // Two screens side by side and a third above the first, so its y is negative.
  const std::vector<FloatRect> frames = {
      {0, 0, 1000, 800}, {1000, 0, 1000, 800}, {0, -600, 1000, 600}};
  struct Case {
    FloatRect window;
    std::optional<std::size_t> expected;
  };
  const double nan = std::nan("");
  // In the first case the window spans x 900 to 1200: 100 x 200 lies on screen 0 and 200 x 200 on
  // screen 1, so 1 wins. No overlap, or a window without area, gives no screen rather than a
  // default one.
  const Case cases[] = {
      {{900, 100, 300, 200}, 1},   // more of it on the right screen
      {{900, 100, 200, 200}, 0},   // equal overlaps: the earlier screen
      {{100, -300, 200, 100}, 2},  // a screen above the primary one
      {{3000, 3000, 10, 10}, std::nullopt},
      {{100, 100, 0, 50}, std::nullopt},
      {{nan, 100, 200, 50}, 0},  // a missing operand is ignored: full width everywhere, a tie
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen_index_for_bounds(c.window, frames), c.expected)
        << c.window.x << "," << c.window.y;
  }
}

// The list is searched from its start, so order decides between two windows that both qualify:
// process 7 gets the 300 x 200 one, not the smaller one after it. Entries with a nonzero second
// field or an empty rectangle are passed over.
TEST(ScreenArithmetic, FrontWindowIsTheFirstOrdinaryOneOfTheProcess) {
  const std::vector<WindowListEntry> windows = {
      {{0, 0, 50, 50}, 3, 7},      // a floating panel of 7
      {{0, 0, 0, 40}, 0, 7},       // empty
      {{10, 20, 300, 200}, 0, 7},  // the one
      {{5, 5, 30, 30}, 0, 7},     {{1, 1, 1, 1}, 0, 8},
  };
  EXPECT_EQ(front_window_of(windows, 7), (FloatRect{10, 20, 300, 200}));
  EXPECT_EQ(front_window_of(windows, 8), (FloatRect{1, 1, 1, 1}));
  // A process with no entry in the list gives no rectangle, not an empty one.
  EXPECT_EQ(front_window_of(windows, 9), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform::x11
