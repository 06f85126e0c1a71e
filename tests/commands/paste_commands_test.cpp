/*
 * Runs the paste, permission and notice commands through the app's JSON entry point and compares
 * what they leave behind on an in-memory desktop: pasteboard writes, posted keys, activated
 * programs, events, use counts and log lines. Showing the launcher while the editor is in front is
 * what gives an ordinary paste its target, so tests do that before they change the frontmost
 * program. Events pile up from the set-up calls too, which is why most tests that check them clear
 * them just before the command under test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "paste_fixture.h"
#include "recovery/recovery_notice.h"

namespace tavik::commands {
namespace {

using platform::KeyEvent;

class PasteCommands : public testing::PasteFixture {
 protected:
  // Payloads are dropped: the tests compare which events were sent and in what order.
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.events()) out.push_back(name);
    return out;
  }
  // Searches again on each call, so it shows the counts and times as stored at that moment. The
  // parsed list lives only as long as the loop, and the item is returned as a copy. An id that the
  // search does not list gives a JSON null.
  Json row(const std::string& id) {
    for (const auto& item : Json::parse(
             app.call("search_items", R"({"mode":"history","query":"","kindFilter":"all"})"))) {
      if (item["id"] == id) return item;
    }
    return nullptr;
  }
};

TEST_F(PasteCommands, PasteWritesHidesRestoresAndSendsTheKeystroke) {
  // The capture time of 1000 lies far in the past, so that a timestamp renewed by the paste can be
  // told apart from it below.
  const std::string id = add_text("hello", 1000, "<b>hello</b>", "{\\rtf1 hello}");
  // This has to happen while the editor is still in front, because the launcher takes its paste
  // target from the program it finds there.
  launcher->show();
  ASSERT_TRUE(app.fake.fake_window("main")->visible);
  // The user clicked into the launcher: this program is in front now.
  launcher->workspace->set_frontmost(platform::FrontmostApp{testing::kSelfPid, "tavik"});
  app.clear_events();

  EXPECT_EQ(app.call("paste_item",
                     R"({"mode":"history","id":")" + id + R"(","paste":true,"asPlainText":false})"),
            "null");
  // All stored forms are offered in one write, with the plain text first.
  EXPECT_EQ(last_write(),
            "public.utf8-plain-text=hello, public.html=<b>hello</b>, public.rtf={\\rtf1 hello}");
  EXPECT_FALSE(app.fake.fake_window("main")->visible);
  // This program was in front when the paste began, so the editor has to be activated before the
  // keystroke can reach it.
  EXPECT_EQ(launcher->workspace->activations(), std::vector<std::int32_t>{testing::kEditorPid});
  // One press and one release, both carrying the paste modifier.
  EXPECT_EQ(input->posted(),
            (std::vector<KeyEvent>{{platform::Key::V, true, paste::kPasteModifier},
                                   {platform::Key::V, false, paste::kPasteModifier}}));
  // The program's own write is not captured.
  EXPECT_EQ(monitor->classify(pasteboard->change_count()),
            clipboard::ClipboardMonitorState::Change::Own);
  EXPECT_EQ(event_names(), std::vector<std::string>{"history_updated"});
  EXPECT_EQ(row(id)["usedCount"], 1);
  // Pasting also renews the row's time, not just its count.
  EXPECT_GT(row(id)["copiedAt"].get<std::int64_t>(), 1000);
  EXPECT_FALSE(launcher->controller->controller.paste_in_progress);
  EXPECT_EQ(log_text(), "");
}

TEST_F(PasteCommands, CopyOnlyPlainTextAndSecretSnippets) {
  const std::string id = add_text("hello", 1000, "<b>hello</b>");
  const std::string secret = Json::parse(app.call(
      "create_snippet", R"({"input":{"title":"pin","content":"4711","isSecret":true}})"))["id"];
  launcher->show();
  app.clear_events();
  // Without permission to post keys a copy must still work, and must not ask for that permission.
  input->set_trusted(false);

  EXPECT_EQ(app.call("paste_item",
                     R"({"mode":"history","id":")" + id + R"(","paste":false,"asPlainText":true})"),
            "null");
  // The row has an HTML form as well; asPlainText leaves it out of the write.
  EXPECT_EQ(last_write(), "public.utf8-plain-text=hello");
  EXPECT_EQ(keystrokes(), 0u);
  EXPECT_EQ(input->trust_requests(), 0);
  EXPECT_EQ(row(id)["usedCount"], 1);

  EXPECT_EQ(app.call("paste_item", R"({"mode":"snippets","id":")" + secret +
                                       R"(","paste":false,"asPlainText":false})"),
            "null");
  // A secret snippet is written with an extra marker type next to its text, even though
  // asPlainText is false.
  EXPECT_EQ(last_write(), "public.utf8-plain-text=4711, x-kde-passwordManagerHint=secret");
  // The event follows the item's mode: the history row first, then the snippet.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"history_updated", "snippets_updated"}));
  EXPECT_EQ(Json::parse(app.call("get_snippet", R"({"id":")" + secret + R"("})"))["usedCount"], 1);
}

TEST_F(PasteCommands, FailedPastesAnswerLogAndRecordNothing) {
  const std::string secret = Json::parse(app.call(
      "create_snippet", R"({"input":{"title":"pin","content":"4711","isSecret":true}})"))["id"];
  const auto image = dir() / "images" / "original" / "gone.png";
  // The row names a file that does not exist, so the paste finds the item but fails when it reads
  // the image from disk.
  auto image_row = db().upsert_clipboard_image({.bytes = {1},
                                                .image_path = image,
                                                .thumbnail_path = std::nullopt,
                                                .source_app = std::nullopt,
                                                .captured_at = 1,
                                                .width = 1,
                                                .height = 1});
  ASSERT_TRUE(image_row);
  app.clear_events();
  const auto writes_before = pasteboard->writes().size();

  struct Case {
    std::string payload;
    std::string answer;
  };
  // These fail while the arguments are read or the item is looked up, so the pasteboard must stay
  // as it was and nothing is logged.
  const Case unresolved[] = {
      {R"({"mode":"history","id":"nope","paste":true,"asPlainText":false})",
       R"(err:{"message":"selected item was not found"})"},
      {R"({"mode":"snippets","id":"nope","paste":true,"asPlainText":false})",
       R"(err:{"message":"selected item was not found"})"},
      {R"({"mode":"history","id":")" + image_row->id + R"(","paste":true,"asPlainText":false})",
       R"(err:{"message":"failed to read selected image: No such file or directory"})"},
      {R"({"mode":"history","id":"x","paste":true})",
       R"(err:"invalid args `asPlainText` for command `paste_item`: missing required key asPlainText")"},
  };
  for (const auto& c : unresolved)
    EXPECT_EQ(app.call("paste_item", c.payload), c.answer) << c.payload;
  EXPECT_EQ(pasteboard->writes().size(), writes_before);
  EXPECT_EQ(keystrokes(), 0u);
  EXPECT_EQ(log_text(), "");

  // Never shown, so no target: the keystroke still goes out, the paste fails.
  EXPECT_EQ(app.call("paste_item", R"({"mode":"snippets","id":")" + secret +
                                       R"(","paste":true,"asPlainText":false})"),
            R"(err:{"message":"paste focus spike failed"})");
  // One paste attempt posts two events, a press and a release.
  EXPECT_EQ(keystrokes(), 2u);
  const std::string log = log_text();
  EXPECT_NE(log.find(" [ERROR] paste failed; clipboard content was kept when available; paste "
                     "focus spike failed\n"),
            std::string::npos)
      << log;
  // The log line must not carry the content of the secret snippet.
  EXPECT_EQ(log.find("4711"), std::string::npos);
  EXPECT_TRUE(app.events().empty());
  // A use is counted, and its event sent, only for a paste that succeeded.
  EXPECT_EQ(Json::parse(app.call("get_snippet", R"({"id":")" + secret + R"("})"))["usedCount"], 0);
}

// A pasteboard whose writes throw, as a desktop layer that loses its display
// mid-write may.
class ThrowingPasteboard : public platform::fake::FakePasteboard {
 public:
  // Throws instead of returning a PasteboardWriteFailure, so the failure bypasses the normal error
  // result and unwinds through the paste.
  std::expected<std::uint32_t, platform::PasteboardWriteFailure> write(
      const std::vector<platform::PasteboardOffer>&) override {
    throw std::runtime_error("the display went away");
  }
};

TEST_F(PasteCommands, APasteThatThrowsLeavesNoPasteUnderWay) {
  const std::string id = add_text("hello", 1000);
  // Replaces the access object that the fixture installed. Commands look it up in the services, so
  // the swap takes effect for the call below.
  app.services().pasteboard = std::make_shared<clipboard::PasteboardAccess>(
      std::make_shared<ThrowingPasteboard>(), launcher->workspace,
      std::make_shared<platform::LibImageConverter>());
  launcher->show();

  EXPECT_EQ(app.call("paste_item",
                     R"({"mode":"history","id":")" + id + R"(","paste":true,"asPlainText":false})"),
            R"(err:{"message":"internal error in paste_item: the display went away"})");
  // The flag must be cleared while the exception unwinds too. Left set, it would keep the target
  // alive when the launcher is hidden later.
  EXPECT_FALSE(launcher->controller->controller.paste_in_progress);

  // The launcher stayed up; the hotkey hides it and, no paste being under
  // way, forgets the target.
  ASSERT_TRUE(app.fake.fake_window("main")->visible);
  // Makes sure that there is a target to forget, or the last check would prove nothing.
  ASSERT_TRUE(launcher->controller->controller.last_target);
  launcher->show();
  EXPECT_FALSE(app.fake.fake_window("main")->visible);
  EXPECT_FALSE(launcher->controller->controller.last_target);
}

TEST_F(PasteCommands, PinnedPasteTargetsAndOutcomes) {
  const std::string id = add_text("shelf item", 1000);
  // The object is left open on purpose: each call appends its own `source` and the closing brace.
  const std::string args = R"({"mode":"history","id":")" + id + R"(","asPlainText":false,)";

  // The editor is in front: it is the target and is not re-activated.
  EXPECT_EQ(app.call("paste_pinned_item", args + R"("source":"click"})"), R"("pasted")");
  EXPECT_TRUE(launcher->workspace->activations().empty());
  EXPECT_EQ(keystrokes(), 2u);
  // The first paste also remembers the editor's process id, which the next one needs once this
  // program is in front.
  EXPECT_EQ(window::last_external_pid().load(), testing::kEditorPid);

  // This program is in front: the remembered editor is re-activated.
  launcher->workspace->set_frontmost(platform::FrontmostApp{testing::kSelfPid, "tavik"});
  EXPECT_EQ(app.call("paste_pinned_item", args + R"("source":"hotkey"})"), R"("pasted")");
  EXPECT_EQ(launcher->workspace->activations(), std::vector<std::int32_t>{testing::kEditorPid});

  // Control still held after the deadline: left on the clipboard.
  input->script_modifier_flags({platform::modifier::kControl});
  EXPECT_EQ(app.call("paste_pinned_item", args + R"("source":"hotkey"})"), R"("copiedOnly")");
  // Still the four events of the two pastes that went through.
  EXPECT_EQ(keystrokes(), 4u);
  // Releases Control, so that the missing permission is the only obstacle in the next case.
  input->script_modifier_flags({0});

  input->set_trusted(false);
  EXPECT_EQ(app.call("paste_pinned_item", args + R"("source":"click"})"), R"("copiedOnly")");
  EXPECT_EQ(keystrokes(), 4u);
  EXPECT_EQ(input->trust_requests(), 1);

  // Items that were only copied count as used as well: two pasted and two copied make 4.
  EXPECT_EQ(row(id)["usedCount"], 4);
  EXPECT_EQ(event_names(), std::vector<std::string>(4, "history_updated"));
  // One log line for each of the two pastes left on the clipboard.
  const std::string log = log_text();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(
      app.call("paste_pinned_item", args + R"("source":"Hotkey"})"),
      R"(err:"invalid args `source` for command `paste_pinned_item`: unknown variant `Hotkey`, expected one of `click`, `hotkey`")");
}

TEST_F(PasteCommands, PermissionAndNoticeCommands) {
  EXPECT_EQ(app.call("paste_permission_needed"), "false");
  input->set_trusted(false);
  EXPECT_EQ(app.call("paste_permission_needed"), "true");
  // Asking whether permission is needed only looks it up; it does not prompt the user.
  EXPECT_EQ(input->trust_requests(), 0);
  EXPECT_EQ(app.call("open_accessibility_settings"), "null");
  input->set_open_settings_error("could not open accessibility settings");
  EXPECT_EQ(app.call("open_accessibility_settings"),
            R"(err:"could not open accessibility settings")");

  auto notices = std::make_shared<recovery::RecoveryNoticeState>();
  app.state().manage(notices);
  EXPECT_EQ(app.call("get_recovery_notice"), "null");
  notices->set({recovery::RecoveryNoticeKind::DatabaseRecovered, "moved", {"/d/app.db.corrupt.5"}});
  // Reading the notice does not use it up, so the second call gives the same answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        app.call("get_recovery_notice"),
        R"({"kind":"database_recovered","message":"moved","quarantinedPaths":["/d/app.db.corrupt.5"]})");
  }
}

}  // namespace
}  // namespace tavik::commands
