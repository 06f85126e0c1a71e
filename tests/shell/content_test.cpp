/*
 * Tests what the shell serves to its pages and how it answers their calls, without opening a
 * window. The AssetScope fixture builds a data folder with images, links and decoys, and
 * resolve_asset_path must find the images and refuse the rest. Further tests check the page
 * policy, content types and the script that delivers an event. The routing test sends messages
 * through route_message with a shared ListenerRegistry and a recording handler, so the order of
 * its calls matters: later checks count on listeners added earlier.
 */
#include "shell/content.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "percent_encode.h"
#include "shell/bridge.h"
#include "testing/temp_dir.h"

namespace {

using namespace tavik::shell;
namespace fs = std::filesystem;

std::string encode(const std::string& path) { return "/" + percent_encode(path); }

// Builds the same tree for each test: two image folders to serve from, and around them files that
// must stay out of reach, some with a name inside the folders.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_ / "images" / "thumb" / "deep");
    fs::create_directories(data_ / "images" / "original");
    // Its name begins with "thumb", so a scope check that compared text without regard to folder
    // boundaries would let it in.
    fs::create_directories(data_ / "images" / "thumbnails");
    for (auto p :
         {data_ / "images" / "thumb" / "a b.webp", data_ / "images" / "thumb" / "deep" / "x.webp",
          data_ / "images" / "original" / "a.png", data_ / "config.json",
          data_ / "images" / "thumbnails" / "n.webp", root_ / "secret.png"})
      std::ofstream(p) << "x";
    // One link leads out of the data folder, the next one from one image folder into the other.
    // The name is in scope both times, so only the target can tell them apart.
    fs::create_symlink(root_ / "secret.png", data_ / "images" / "thumb" / "out.webp");
    fs::create_symlink(data_ / "images" / "original" / "a.png",
                       data_ / "images" / "thumb" / "in.png");
    // Second names: one of a file outside the folders, one of an image inside.
    fs::create_hard_link(data_ / "config.json", data_ / "images" / "original" / "c.png");
    std::ofstream(data_ / "images" / "original" / "b.png") << "x";
    fs::create_hard_link(data_ / "images" / "original" / "b.png",
                         data_ / "images" / "thumb" / "b.webp");
  }
  // The three members are built in this order, and each path is made from the one before it.
  tavik::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  const fs::path data_ = root_ / "app.tavik";
};

TEST_F(AssetScope, ServesFilesBelowTheTwoImageFoldersOnly) {
  EXPECT_EQ(*resolve_asset_path(encode((data_ / "images/thumb/a b.webp").string()), data_),
            data_ / "images/thumb/a b.webp");
  EXPECT_TRUE(resolve_asset_path(encode((data_ / "images/thumb/deep/x.webp").string()), data_));
  EXPECT_TRUE(resolve_asset_path(encode((data_ / "images/original/a.png").string()), data_));
  // A link that stays inside the scope resolves to its target.
  EXPECT_EQ(*resolve_asset_path(encode((data_ / "images/thumb/in.png").string()), data_),
            data_ / "images/original/a.png");

  // Each entry breaks one rule. The path with two ".." steps does name an existing file,
  // data_/config.json, and the one with "." names a real image, but neither is accepted in that
  // form. Both names of b.png lie inside the scope and both are refused, so having a second name
  // is enough. The "%G1" entry is a broken escape, and the empty string is no path at all.
  const std::string refused[] = {
      encode((data_ / "config.json").string()),
      encode((data_ / "images/thumb/out.webp").string()),     // link out of the scope
      encode((data_ / "images/thumbnails/n.webp").string()),  // a prefix is not a parent
      encode((data_ / "images/thumb").string()),              // a directory
      encode((data_ / "images/thumb/missing.webp").string()),
      encode((data_ / "images/thumb").string()) + "%2F..%2F..%2Fconfig.json",
      encode((data_ / "images/thumb").string()) + "%2F.%2Fa%20b.webp",
      "/" + (data_ / "images/thumb/a%20b.webp").string().substr(1),  // raw slashes: relative
      encode((data_ / "images/thumb/a b.webp").string()) + "%00",
      encode((data_ / "images/original/c.png").string()),  // a hard link to config.json
      encode((data_ / "images/original/b.png").string()),  // an image with a second name
      encode((data_ / "images/thumb/b.webp").string()),
      encode((data_ / "images/thumb/a b.webp").string()).substr(0, 5) + "%G1",
      "",
  };
  for (const auto& r : refused) EXPECT_FALSE(resolve_asset_path(r, data_)) << r;
}

TEST(PagePolicy, AddsScriptSourcesWithTheHashes) {
  // The hashes bring their own quotes and are joined as they stand, after 'self'.
  std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(page_policy("default-src 'self'; img-src 'self' asset:", hashes),
            "default-src 'self'; img-src 'self' asset:; script-src 'self' 'sha256-a' 'sha256-b'");
  // The extension is matched without regard to case. In the line below, the dot belongs to a
  // folder, so the file has no extension and gets the general type.
  EXPECT_EQ(content_type_for("/assets/index-x.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("/a.b/file"), "application/octet-stream");
}

TEST(Bridge, RoutesShellCallsAndCommandsIntoEnvelopes) {
  ListenerRegistry listeners;
  std::vector<std::string> seen;
  // Records who called what, so the end of the test can tell which messages got this far.
  CommandHandler handler = [&](const CommandRequest& r) -> CommandResult {
    seen.push_back(r.window + ":" + r.command);
    if (r.command == "throws") throw std::runtime_error("boom");
    return r.args;
  };
  auto route = [&](const Json& m) {
    auto v = route_message(m, "main", listeners, handler);
    // Throws if the message was taken as a save dialog request, so each call made through here
    // must yield an envelope.
    return std::get<Json>(v);
  };
  // One listener names a target and the other leaves it out; both are accepted and each gets an id
  // of its own.
  Json a = route({{"cmd", "plugin:event|listen"},
                  {"args", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 4}}}});
  Json b = route({{"cmd", "plugin:event|listen"}, {"args", {{"event", "x"}, {"handler", 5}}}});
  ASSERT_TRUE(a["ok"].is_number() && b["ok"].is_number());
  EXPECT_NE(a["ok"], b["ok"]);
  auto xs = listeners.for_event("x");
  ASSERT_EQ(xs.size(), 2u);
  // Entries keep the order in which they were added, so the first is the one with handler 4.
  EXPECT_EQ(xs[0].handler, 4);
  // Removal goes by the id that listen returned, not by the handler number the page chose.
  EXPECT_EQ(
      route({{"cmd", "plugin:event|unlisten"}, {"args", {{"event", "x"}, {"eventId", a["ok"]}}}}),
      (Json{{"ok", nullptr}}));
  EXPECT_EQ(listeners.for_event("x").size(), 1u);
  // An event name that is not a string gives an error envelope instead of an exception.
  EXPECT_TRUE(
      route({{"cmd", "plugin:event|listen"}, {"args", {{"event", 1}, {"handler", 5}}}})["err"]
          .is_string());

  EXPECT_EQ(route({{"cmd", "echo"}, {"args", {{"k", 1}}}}), (Json{{"ok", {{"k", 1}}}}));
  EXPECT_EQ(route({{"cmd", "plugin:fs|read"}}), (Json{{"err", "plugin:fs|read not allowed"}}));
  // An exception from the handler ends here as an error envelope, so it does not travel on into
  // the caller.
  EXPECT_EQ(route({{"cmd", "throws"}})["err"]["message"], "internal error: boom");
  EXPECT_TRUE(route(Json::array())["err"].is_string());
  // Only the plain commands reached the handler. Listening, unlistening, the refused plugin call
  // and the malformed message were all answered before it.
  EXPECT_EQ(seen, (std::vector<std::string>{"main:echo", "main:throws"}));

  // A save dialog has no answer yet when the message is routed, so the result is a request for the
  // caller to carry out, not an envelope.
  auto save = route_message({{"cmd", "plugin:dialog|save"},
                             {"args",
                              {{"options",
                                {{"defaultPath", "/tmp/a.png"},
                                 {"filters", {{{"name", "PNG"}, {"extensions", {"png"}}}}}}}}}},
                            "annotate", listeners, handler);
  ASSERT_TRUE(std::holds_alternative<SaveDialogRequest>(save));
  EXPECT_EQ(std::get<SaveDialogRequest>(save).default_path, "/tmp/a.png");
  EXPECT_EQ(std::get<SaveDialogRequest>(save).filters[0].extensions[0], "png");
}

TEST(Bridge, EventScriptIsAsciiAndCarriesTheListenerIdentity) {
  // Id 3 and handler 9 differ on purpose: the script must pass 9 as the function to call and 3 as
  // the id inside the event.
  ListenerRegistry::Entry e{3, "history_updated", 9};
  std::string script = event_script(e, Json{{"t", "\u2028</script>日本"}});
  // The payload holds U+2028 and Japanese text, so the check passes only if everything outside
  // ASCII was written as escapes.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_NE(script.find("window.__tavik_event(9, {\"event\":\"history_updated\",\"id\":3,"),
            std::string::npos);
}

}  // namespace
