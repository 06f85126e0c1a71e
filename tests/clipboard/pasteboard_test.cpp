/*
 * Checks reading and writing of clipboard forms through the access object, with fakes standing in
 * for the system pasteboard and workspace. Two rules that work on a plain list of type names are
 * tested by table, without any pasteboard. The other tests build a Fixture, place forms on the
 * fake board or have the access object write them, and compare values, errors and the board's
 * change count. Images that went through a conversion are compared as decoded pixels.
 */
#include <gtest/gtest.h>

#include "clipboard/pasteboard_access.h"
#include "imaging/image.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "platform/lib_image_converter.h"

namespace {

using namespace tavik;
using clipboard::ClipboardError;
using clipboard::PasteStepError;
using platform::fake::data_form;
using platform::fake::text_form;
namespace type = platform::pasteboard_type;

// The fakes are shared with the access object, so a test arranges state through board and
// workspace and sees the effect through access. Members are initialised in declaration order, and
// the initialiser of access reads the other two, so access must stay last.
struct Fixture {
  std::shared_ptr<platform::fake::FakePasteboard> board =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  clipboard::PasteboardAccess access{board, workspace,
                                     std::make_shared<platform::LibImageConverter>()};
};

// The last pixel has alpha 0 while the others have 255, so a conversion that dropped or forced
// alpha would change the decoded pixels.
std::vector<std::uint8_t> tiny_png() {
  imaging::RgbaImage image{2, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 0}};
  return *imaging::encode_png(image);
}

TEST(PasteboardRules, TypeAvailability) {
  const std::string text(type::kPlainText), png(type::kPng), html(type::kHtml), tiff(type::kTiff),
      files(type::kFileUrl);
  // The marker flag is a property of the list alone, whichever type is asked for; available is the
  // answer for that one type.
  struct Case {
    const char* name;
    std::vector<std::string> types;
    std::string asked;
    bool available;
    bool marker;
  };
  // The type asked for must match in exact case, while markers match in other cases as well. In
  // the file URL rows the marker flag is false, which shows that the text and TIFF are hidden by
  // the URL rule and not by a marker. PNG is exempt from that rule: the same list refuses text but
  // offers PNG.
  const std::vector<Case> cases = {
      {"listed text", {text, html}, text, true, false},
      {"not listed", {html}, text, false, false},
      {"listed in another case", {"PUBLIC.UTF8-PLAIN-TEXT"}, text, false, false},
      {"transient in lower case", {"org.nspasteboard.transienttype", text}, text, false, true},
      {"concealed blocks the image", {type::kConcealed.data(), png}, png, false, true},
      {"password manager hint", {text, "X-KDE-PasswordManagerHint"}, text, false, true},
      {"file URLs hide the text", {files, text, png}, text, false, false},
      {"file URLs hide the TIFF", {files, tiff}, tiff, false, false},
      {"file URLs keep the PNG", {files, text, png}, png, true, false},
      {"empty pasteboard", {}, text, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipboard::type_available_in(c.types, c.asked), c.available);
    EXPECT_EQ(clipboard::lists_secret_marker(c.types), c.marker);
  }
}

// A type that is listed but cannot be read, and one that is not listed at all, both end as
// format_unavailable carrying the type's own name.
TEST(PasteboardRules, ReadersReportTheTypeThatFailed) {
  Fixture f;
  f.board->copy({text_form(type::kPlainText, "hi"), platform::fake::unreadable_form(type::kHtml)});
  EXPECT_EQ(f.access.read_string(type::kPlainText).value(), "hi");
  auto html = f.access.read_string(type::kHtml);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "clipboard format unavailable: public.html");
  EXPECT_EQ(f.access.read_data(type::kRtf).error(),
            ClipboardError::format_unavailable(std::string(type::kRtf)));
}

TEST(PasteboardRules, ImageAsPng) {
  Fixture f;
  auto png = tiny_png();
  auto tiff = *imaging::encode_tiff(*imaging::decode_png(png));

  f.board->copy({data_form(type::kPng, png), data_form(type::kTiff, {1, 2, 3})});
  // The TIFF beside the PNG is three junk bytes, so getting the PNG back byte for byte shows that
  // it is preferred and that the TIFF is not needed.
  EXPECT_EQ(f.access.read_png_bytes().value(), png);

  // Only TIFF: converted to PNG with the same pixels.
  f.board->copy({data_form(type::kTiff, tiff)});
  auto converted = f.access.read_png_bytes();
  ASSERT_TRUE(converted);
  // Encoding again may give other bytes for the same picture, so the comparison is made after
  // decoding.
  EXPECT_EQ(*imaging::decode_png(*converted), *imaging::decode_png(png));

  // A TIFF that is no image, and a PNG hidden by a marker, fail on the TIFF.
  for (auto forms : {std::vector{data_form(type::kTiff, {'I', 'I', 42, 0, 9})},
                     std::vector{data_form(type::kPng, png), text_form(type::kConcealed, "")}}) {
    f.board->copy(forms);
    auto failed = f.access.read_png_bytes();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "clipboard format unavailable: public.tiff");
  }
}

TEST(PasteboardWriters, TextFormsInOrderAndFailures) {
  Fixture f;
  auto count = f.access.write_clipboard_text_rich("plain", std::nullopt, std::nullopt);
  ASSERT_TRUE(count);
  // A successful write returns the change count that the board has after it.
  EXPECT_EQ(*count, f.board->change_count());
  ASSERT_EQ(f.board->writes().back().size(), 1u);
  EXPECT_EQ(f.board->types(), std::vector<std::string>{std::string(type::kPlainText)});

  std::vector<std::uint8_t> rtf = {'{', '\\', 'r', 't', 'f', '1', '}'};
  ASSERT_TRUE(f.access.write_clipboard_text_rich("plain", "<b>x</b>", rtf));
  // Vector comparison is sensitive to order: plain text comes first, then HTML, then RTF.
  EXPECT_EQ(f.board->types(),
            (std::vector<std::string>{std::string(type::kPlainText), std::string(type::kHtml),
                                      std::string(type::kRtf)}));
  EXPECT_EQ(f.board->read_data(type::kRtf), rtf);

  // A failed write can still have changed the board. In that case the error sets its written flag
  // and carries the current change count; if the board was left alone, the flag is false and the
  // sequence number is 0.
  f.board->fail_next_write(/*touched=*/true);
  auto touched = f.access.write_clipboard_text_rich("x", std::nullopt, std::nullopt);
  ASSERT_FALSE(touched);
  EXPECT_EQ(touched.error(), (PasteStepError{"NSPasteboard write failed", std::nullopt, true,
                                             f.board->change_count()}));

  f.board->fail_next_write(/*touched=*/false);
  auto untouched = f.access.write_clipboard_text_rich("x", std::nullopt, std::nullopt);
  ASSERT_FALSE(untouched);
  EXPECT_FALSE(untouched.error().clipboard_written);
  EXPECT_EQ(untouched.error().sequence_number, 0u);
}

// One PNG goes in and two forms come out, the second being a TIFF made from the same pixels.
TEST(PasteboardWriters, PngImageCarriesTiffAndRefusesNonImages) {
  Fixture f;
  auto png = tiny_png();
  ASSERT_TRUE(f.access.write_clipboard_png_image(png));
  EXPECT_EQ(f.board->types(),
            (std::vector<std::string>{std::string(type::kPng), std::string(type::kTiff)}));
  auto tiff = f.board->read_data(type::kTiff);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(*imaging::decode_tiff(*tiff), *imaging::decode_png(png));

  // Bytes that do not decode are refused before the board is touched, so the change count stays
  // put and the one recorded write is still that of the valid image.
  auto before = f.board->change_count();
  std::vector<std::uint8_t> not_png = {'h', 'e', 'l', 'l', 'o'};
  auto refused = f.access.write_clipboard_png_image(not_png);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (PasteStepError{"PNG decode failed", std::nullopt, false, 0}));
  EXPECT_EQ(f.board->change_count(), before);
  EXPECT_EQ(f.board->writes().size(), 1u);
}

// The source is the identifier of the application in front. It is empty both when no application
// is in front and when the one in front has no identifier.
TEST(PasteboardListener, SourceAndSelf) {
  Fixture f;
  EXPECT_EQ(f.access.foreground_source_app(), std::nullopt);
  f.workspace->set_frontmost(platform::FrontmostApp{77, "org.example.Editor"});
  EXPECT_EQ(f.access.foreground_source_app(), "org.example.Editor");
  f.workspace->set_frontmost(platform::FrontmostApp{78, std::nullopt});
  EXPECT_EQ(f.access.foreground_source_app(), std::nullopt);
  EXPECT_EQ(f.access.self_exe_name(), "app.tavik");
}

}  // namespace
