// The X11 pasteboard against real peers: xclip and a multi-target owner.
#include <gtest/gtest.h>
// After the test framework: Xlib defines None.
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <thread>

#include "clipboard/pasteboard_access.h"
#include "desktop_support.h"
#include "imaging/image.h"
#include "platform/lib_image_converter.h"
#include "platform/linux/selection_owner.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_pasteboard.h"

namespace tavik::platform::x11 {
namespace {

using namespace tavik::desktop_test;
namespace type = pasteboard_type;

std::string bytes_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The comparison is exact and case-sensitive; no prefix or wildcard matches.
bool lists(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The multi-target owner fixture offering these forms, once it owns the clipboard.
std::unique_ptr<Child> own_clipboard(const std::vector<std::string>& forms) {
  // Each form stays one argument and no shell is involved, so a form may hold spaces, newlines and
  // carriage returns as they are.
  std::vector<std::string> argv{fixture("tavik-clip-owner")};
  argv.insert(argv.end(), forms.begin(), forms.end());
  auto owner = std::make_unique<Child>(argv);
  // An ASSERT cannot be used in a function that returns a value, so an owner that never reports is
  // recorded as a failure and the caller goes on.
  EXPECT_TRUE(owner->wait_for_output("owned"));
  // The caller must keep the result for as long as it reads the clipboard, because destroying the
  // Child ends the owner process.
  return owner;
}

std::string big_text(size_t size) {
  std::string text;
  text.reserve(size);
  // Numbered lines make nearly every stretch of the text different, so a chunk that is lost,
  // repeated or swapped changes the result even when the length still fits.
  for (size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i) + " of a long copy\n";
  text.resize(size);
  return text;
}

// Gives each test a new pasteboard, while the peers run as separate processes. The clipboard
// selection belongs to the whole X display, so tests running at the same time on one display would
// take it from each other.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_pasteboard();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use board
    // without a null check.
    ASSERT_TRUE(made) << made.error();
    board = std::move(*made);
  }

  // Copies with xclip and waits until the pasteboard shows the form.
  std::unique_ptr<Child> xclip_copy(const std::string& target, const std::string& data,
                                    std::string_view shows_as) {
    // The count has to be taken before xclip starts. Taken afterwards, it could already include
    // the new owner, and the wait below would run out.
    std::uint32_t before = board->change_count();
    // With -quiet xclip stays in the foreground, so the process held here is the clipboard's owner
    // and stopping it gives the clipboard up. Without it xclip would fork, and the Child would
    // hold only a parent that has ended.
    auto child = std::make_unique<Child>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-i", "-quiet"},
        data);
    EXPECT_TRUE(eventually([&] { return board->change_count() != before; }))
        << "xclip never took the clipboard";
    // A moved count says only that something changed; this second wait makes sure the wanted form
    // is listed before a caller reads it.
    EXPECT_TRUE(eventually([&] { return lists(board->types(), shows_as); }));
    return child;
  }

  // The result is nullopt when xclip exits with an error or outlasts the limit of run, and callers
  // turn that into "<failed>" to keep it apart from an empty paste.
  std::optional<std::string> xclip_paste(const std::string& target) {
    return run({"xclip", "-selection", "clipboard", "-t", target, "-o"});
  }

  std::unique_ptr<Pasteboard> board;
};

TEST_F(ClipboardTest, ReadsEachFormThatXclipOffers) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end:
  // 8 signature bytes, 4 length bytes and the 4 letters of IHDR make 16.
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  struct Case {
    std::string target;
    std::string data;
    std::string_view type;
    std::string expected;
    // Chooses the reader: read_string, which must give UTF-8, or read_data, which must give the
    // owner's bytes unchanged.
    bool as_text;
  };
  const Case cases[] = {
      {"UTF8_STRING", "plain text \xc3\xa9\xe6\x97\xa5", type::kPlainText,
       "plain text \xc3\xa9\xe6\x97\xa5", true},
      {"text/plain;charset=utf-8", "from a browser", type::kPlainText, "from a browser", true},
      {"STRING", "caf\xe9", type::kPlainText, "caf\xc3\xa9", true},  // Latin-1 becomes UTF-8
      {"text/html", "<b>bold</b>", type::kHtml, "<b>bold</b>", true},
      {"text/rtf", "{\\rtf1 x}", type::kRtf, "{\\rtf1 x}", false},
      {"application/rtf", "{\\rtf1 y}", type::kRtf, "{\\rtf1 y}", false},
      {"image/png", binary, type::kPng, binary, false},
      {"image/tiff", std::string("II*\0\x08\0\0\0", 8), type::kTiff,
       std::string("II*\0\x08\0\0\0", 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The peer lives for one round of the loop, so its xclip is stopped before the next case
    // starts its own.
    auto peer = xclip_copy(c.target, c.data, c.type);
    if (c.as_text) {
      EXPECT_EQ(board->read_string(c.type).value_or("<none>"), c.expected);
    } else {
      EXPECT_EQ(bytes_text(board->read_data(c.type)), c.expected);
    }
  }
}

TEST_F(ClipboardTest, AnswersCountOnlyInTheKindAskedFor) {
  // A copy read through an owner that answers as each case says: an answer
  // of another type or format than asked is no answer, and the next target
  // of the form is read as if the first were not offered.
  struct Case {
    std::string name;
    std::vector<std::string> owner;
    std::string_view type;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"INTEGER for text",
       {"--answer", "UTF8_STRING", "INTEGER", "32", std::string("\x01\0\0\0", 4)},
       type::kPlainText,
       std::nullopt},
      {"16-bit text",
       {"--answer", "UTF8_STRING", "UTF8_STRING", "16", "hi!\n"},
       type::kPlainText,
       std::nullopt},
      {"32-bit text",
       {"--answer", "UTF8_STRING", "UTF8_STRING", "32", "ABCD"},
       type::kPlainText,
       std::nullopt},
      {"the next target",
       {"--answer", "UTF8_STRING", "INTEGER", "32", "ABCD", "--answer", "text/plain;charset=utf-8",
        "text/plain;charset=utf-8", "8", "the next target"},
       type::kPlainText,
       "the next target"},
      {"INCR in kind",
       {"--incr-answer", "UTF8_STRING", "UTF8_STRING", "8", "sent by increments"},
       type::kPlainText,
       "sent by increments"},
      {"INCR of INTEGER chunks",
       {"--incr-answer", "UTF8_STRING", "INTEGER", "32", "ABCDEFGH"},
       type::kPlainText,
       std::nullopt},
      {"16-bit image",
       {"--answer", "image/png", "image/png", "16", "\x89PNG"},
       type::kPng,
       std::nullopt},
      {"HTML typed as text",
       {"--answer", "text/html", "UTF8_STRING", "8", "<b>x</b>"},
       type::kHtml,
       std::nullopt},
      // Text with invalid UTF-8 is kept, each bad sequence as U+FFFD.
      {"invalid UTF-8",
       {"--answer", "UTF8_STRING", "UTF8_STRING", "8", "one \xff byte"},
       type::kPlainText,
       "one \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = own_clipboard(c.owner);
    std::optional<std::string> read;
    if (c.type == type::kPng) {
      auto bytes = board->read_data(c.type);
      if (bytes) read.emplace(bytes->begin(), bytes->end());
    } else {
      read = board->read_string(c.type);
    }
    EXPECT_EQ(read, c.expected);
  }
}

TEST_F(ClipboardTest, ListsMarkersAndFileListsAsTheyAre) {
  struct Case {
    // A form is normally one TARGET=content argument. The target text/plain;charset=utf-8 has an
    // equals sign of its own, so it is passed as --form followed by target and content.
    std::vector<std::string> targets;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A password manager's copy shows its hint, so the copy is never read.
      {{"UTF8_STRING=secret", "x-kde-passwordManagerHint=secret"},
       {std::string(type::kPlainText), std::string(type::kPasswordManagerHint)}},
      // Markers under their macOS names stay visible too.
      {{"UTF8_STRING=t", "org.nspasteboard.ConcealedType=1"},
       {std::string(type::kPlainText), "org.nspasteboard.ConcealedType"}},
      // A file manager's copy: the file list is a file-URL form next to the text.
      {{"x-special/gnome-copied-files=copy\nfile:///tmp/a.txt", "UTF8_STRING=/tmp/a.txt"},
       {std::string(type::kFileUrl), std::string(type::kPlainText)}},
      {{"text/uri-list=# note\r\nFILE:///tmp/b.png\r\n", "image/png=x"},
       {std::string(type::kFileUrl), std::string(type::kPng)}},
      // A link list without files is no file-URL form.
      {{"text/uri-list=https://example.org/\r\n", "UTF8_STRING=https://example.org/"},
       {std::string(type::kPlainText)}},
      // Both text targets give one text form.
      {{"--form", "text/plain;charset=utf-8", "a", "UTF8_STRING=a", "text/html=<i>a</i>"},
       {std::string(type::kPlainText), std::string(type::kHtml)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets[0]);
    auto owner = own_clipboard(c.targets);
    // The whole list is compared, so an extra type or another order fails too. The expected order
    // is that in which each type's first target is offered: a file list ahead of the text puts the
    // file URL first.
    EXPECT_EQ(board->types(), c.expected);
  }
}

TEST_F(ClipboardTest, WriteServesEveryTextTargetAndHtml) {
  const std::string text = "written \xe2\x82\xac text";
  // Both forms go in one write, since they must be on offer together; a second write would be a
  // new clipboard content with a count of its own.
  auto count = board->write({{std::string(type::kPlainText), as_bytes(text)},
                             {std::string(type::kHtml), as_bytes("<p>written</p>")}});
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, board->change_count()) << "a write reports the count the watch sees";
  // While run waits for xclip this thread does nothing else, so the pastes succeed only if the
  // pasteboard answers requests without help from the thread that wrote.
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}) {
    EXPECT_EQ(xclip_paste(target).value_or("<failed>"), text) << target;
  }
  EXPECT_EQ(xclip_paste("text/html").value_or("<failed>"), "<p>written</p>");
  // The euro sign has no Latin-1 form, so there is no STRING target.
  std::string targets = xclip_paste("TARGETS").value_or("");
  EXPECT_EQ(targets.find("STRING\n"), targets.find("UTF8_STRING\n") + 5);
  for (const char* listed : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/html"}) {
    EXPECT_NE(targets.find(std::string(listed) + "\n"), std::string::npos) << listed;
  }
  // Our own content reads back from another thread, with no deadlock.
  std::optional<std::string> html;
  std::thread reader([&] { html = board->read_string(type::kHtml); });
  // The join puts the reader's store to html before the comparison below, so the string needs no
  // lock.
  reader.join();
  EXPECT_EQ(html.value_or("<none>"), "<p>written</p>");
}

TEST_F(ClipboardTest, WriteOfLatinTextAlsoServesString) {
  ASSERT_TRUE(board->write({{std::string(type::kPlainText), as_bytes("caf\xc3\xa9")}}));
  // The five bytes written come back as four: C3 A9 is the UTF-8 form of the last letter, and E9
  // is its single Latin-1 byte.
  EXPECT_EQ(xclip_paste("STRING").value_or("<failed>"), "caf\xe9");
}

TEST_F(ClipboardTest, TenMegabytesGoThroughIncrBothWays) {
  const std::string text = big_text(10 * 1024 * 1024);
  {
    // The first half reads what xclip owns. The block ends that peer before the second half, where
    // the pasteboard is the owner and xclip reads.
    auto peer = xclip_copy("UTF8_STRING", text, type::kPlainText);
    std::optional<std::string> read = board->read_string(type::kPlainText);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), text.size());
    // Compared as a boolean on purpose: EXPECT_EQ would print both ten-megabyte strings on a
    // mismatch. The size check before it shows whether data was lost.
    EXPECT_TRUE(*read == text);
  }
  ASSERT_TRUE(board->write({{std::string(type::kPlainText), as_bytes(text)}}));
  // A transfer that stalls ends as nullopt after the 10 s default limit of run, so it cannot hang
  // the test.
  std::optional<std::string> pasted = xclip_paste("UTF8_STRING");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->size(), text.size());
  EXPECT_TRUE(*pasted == text);
}

TEST_F(ClipboardTest, ChangeCountMovesWithEveryOwnerAndSignals) {
  // Atomic because the callback may run on another thread. It is declared before the subscription,
  // so on every way out of the test the subscription is destroyed first and the callback's
  // reference stays valid.
  std::atomic<int> signals{0};
  auto subscription = board->subscribe_changes([&] { ++signals; });
  // The exact counts below build on this value: xclip taking the clipboard is start + 1, its exit
  // start + 2, and the two writes start + 3 and start + 4.
  std::uint32_t start = board->change_count();
  {
    auto peer = xclip_copy("UTF8_STRING", "one", type::kPlainText);
    EXPECT_TRUE(eventually([&] { return signals.load() >= 1; }));
  }
  // The owner ending is a change too: the clipboard is empty now.
  EXPECT_TRUE(eventually([&] { return board->change_count() == start + 2; }));
  EXPECT_TRUE(board->types().empty());
  auto own = board->write({{std::string(type::kPlainText), as_bytes("two")}});
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, start + 3);
  // Writing again while we own the clipboard is a change too.
  auto again = board->write({{std::string(type::kPlainText), as_bytes("two again")}});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, start + 4);
  // The write returns its count at once but the callbacks may come later, so the signals are
  // waited for and not compared directly.
  EXPECT_TRUE(eventually([&] { return signals.load() >= 4; }));
  subscription.reset();
  // Read only after the reset; a value taken earlier could miss a callback that was still on its
  // way.
  int seen = signals.load();
  // This returns once the board has counted the new owner, so the change has been noticed by the
  // time the signals are compared.
  auto peer = xclip_copy("UTF8_STRING", "three", type::kPlainText);
  EXPECT_EQ(signals.load(), seen) << "no callback after the subscription ended";
}

TEST_F(ClipboardTest, AClipboardManagerKeepsTheLastWriteAfterExit) {
  Child manager({fixture("tavik-clip-owner"), "--manager"});
  // The manager has to be in place before the writer starts, because the writer hands its content
  // over as it quits.
  ASSERT_TRUE(manager.wait_for_output("owned"));
  const std::string text = "still here after quitting";
  // run returns only after the writer has ended, so the paste at the end cannot be answered by the
  // writer itself.
  auto writer = run({fixture("tavik-clip-owner"), "--write-and-quit", text});
  ASSERT_TRUE(writer);
  EXPECT_EQ(*writer, "written\n");
  EXPECT_TRUE(manager.wait_for_output("saved UTF8_STRING\n"));
  EXPECT_TRUE(manager.wait_for_output("saved text/plain;charset=utf-8\n"));
  EXPECT_EQ(xclip_paste("UTF8_STRING").value_or("<failed>"), text);
}

TEST_F(ClipboardTest, AHungOwnerDoesNotStallTheReader) {
  Child owner({fixture("tavik-clip-owner"), "--hang"});
  ASSERT_TRUE(owner.wait_for_output("owned"));
  // One clock covers both calls, so the waits of types and read_string together must stay below 10
  // s.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(board->types().empty());
  EXPECT_FALSE(board->read_string(type::kPlainText));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A client of its own that talks to the owner's window behind the owner's back.
class Peer {
 public:
  Peer() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSync(display_, False);
  }
  ~Peer() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  // A request for the owner's data, as the server would pass it on.
  void request(Window owner, const char* target, const char* property = "_PEER_DATA") {
    XSelectionRequestEvent request{};
    request.type = SelectionRequest;
    request.owner = owner;
    request.requestor = window_;
    request.selection = XInternAtom(display_, "CLIPBOARD", False);
    request.target = XInternAtom(display_, target, False);
    request.property = XInternAtom(display_, property, False);
    request.time = CurrentTime;
    XSendEvent(display_, owner, False, NoEventMask, reinterpret_cast<XEvent*>(&request));
  }
  // Sets a property of the peer's window to a list of atom pairs.
  void set_pairs(const char* property, const std::vector<long>& atoms) {
    XChangeProperty(display_, window_, XInternAtom(display_, property, False),
                    XInternAtom(display_, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XSync(display_, False);
  }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  // The property the owner's answer names (None for a refusal), or nothing
  // when no answer came within limit.
  std::optional<Atom> answer_to(Atom target, std::chrono::milliseconds limit) {
    auto answer =
        wait_for_answer([&](const XSelectionEvent& e) { return e.target == target; }, limit);
    if (!answer) return std::nullopt;
    return answer->property;
  }
  std::optional<std::string> text_of(const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, atom(property), 0, 1024, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success ||
        type == None)
      return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
  }

  // Asks once more and waits (at most limit) for that answer: the owner
  // answers in order, so every request before it is answered too. Until
  // then the window must stay, or a later client given the same window id
  // would hear the answers.
  bool wait_until_answered(Window owner, std::chrono::milliseconds limit) {
    request(owner, "UTF8_STRING", "_PEER_LAST");
    const Atom last = atom("_PEER_LAST");
    return wait_for_answer([&](const XSelectionEvent& e) { return e.property == last; }, limit)
        .has_value();
  }

 private:
  // The first answer that fits, read within limit; others are dropped.
  template <typename Fits>
  std::optional<XSelectionEvent> wait_for_answer(Fits fits, std::chrono::milliseconds limit) {
    XFlush(display_);
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionNotify && fits(event.xselection)) return event.xselection;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return std::nullopt;
  }

  Display* display_;
  Window window_ = None;
};

std::optional<std::string> clipboard_text() {
  return run({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"});
}

TEST(SelectionOwnerTest, ARequestFloodDoesNotHoldBackTheProgram) {
  auto owner = SelectionOwner::start("CLIPBOARD");
  ASSERT_TRUE(owner) << owner.error();
  auto owned = (*owner)->own({{"UTF8_STRING", "", "before the flood"}});
  ASSERT_TRUE(owned) << owned.error();
  // A client sends requests much faster than any owner answers them, and
  // then waits for the owner to have answered them all.
  constexpr int kFlood = 100000;
  std::atomic<int> sent{0};
  std::atomic<bool> drained{false};
  std::thread flood([&, window = owned->window] {
    Peer peer;
    if (peer.display() == nullptr) return;
    while (sent.load() < kFlood) {
      for (int i = 0; i < 2000; ++i) peer.request(window, "UTF8_STRING");
      XSync(peer.display(), True);  // the answers are dropped unread
      sent += 2000;
    }
    drained = peer.wait_until_answered(window, 60s);
  });
  ASSERT_TRUE(eventually([&] { return sent.load() >= kFlood; }, 10s));
  auto start = std::chrono::steady_clock::now();
  auto again = (*owner)->own({{"UTF8_STRING", "", "during the flood"}});
  auto took = std::chrono::steady_clock::now() - start;
  auto still = (*owner)->owns();
  flood.join();
  ASSERT_TRUE(drained) << "the owner never answered the whole flood";
  ASSERT_TRUE(again) << again.error();
  EXPECT_LT(took, kOwnerCallDeadline) << "the owner served the flood before the program";
  EXPECT_EQ(still, true);
  EXPECT_EQ(clipboard_text().value_or("<failed>"), "during the flood");
}

TEST(SelectionOwnerTest, AMultipleRequestIsAnsweredUpToItsCeiling) {
  auto owner = SelectionOwner::start("CLIPBOARD");
  ASSERT_TRUE(owner) << owner.error();
  auto owned = (*owner)->own({{"UTF8_STRING", "", "asked for twice"}});
  ASSERT_TRUE(owned) << owned.error();
  Peer peer;
  ASSERT_NE(peer.display(), nullptr);
  const Atom multiple = peer.atom("MULTIPLE");
  // Two forms at once: the text, and a target the owner has not.
  peer.set_pairs("_PEER_LIST", {long(peer.atom("UTF8_STRING")), long(peer.atom("_PEER_TEXT")),
                                long(peer.atom("image/png")), long(peer.atom("_PEER_IMAGE"))});
  peer.request(owned->window, "MULTIPLE", "_PEER_LIST");
  EXPECT_EQ(peer.answer_to(multiple, 10s), peer.atom("_PEER_LIST"));
  EXPECT_EQ(peer.text_of("_PEER_TEXT").value_or("<none>"), "asked for twice");
  EXPECT_FALSE(peer.text_of("_PEER_IMAGE"));

  // One pair past the ceiling: refused whole, and not one pair written.
  std::vector<long> many;
  for (long i = 0; i <= kMostMultiplePairs; ++i) {
    many.push_back(long(peer.atom("UTF8_STRING")));
    many.push_back(long(peer.atom("_PEER_MANY")));
  }
  peer.set_pairs("_PEER_LIST", many);
  peer.request(owned->window, "MULTIPLE", "_PEER_LIST");
  EXPECT_EQ(peer.answer_to(multiple, 10s), Atom(None));
  EXPECT_FALSE(peer.text_of("_PEER_MANY"));
}

TEST(SelectionOwnerTest, AStuckOwnerThreadFailsTheWaitAndTheWorkNeverRuns) {
  auto owner = SelectionOwner::start("CLIPBOARD");
  ASSERT_TRUE(owner) << owner.error();
  auto owned = (*owner)->own({{"UTF8_STRING", "", "held"}});
  ASSERT_TRUE(owned) << owned.error();
  // Another client holds the server and sends the owner a request for
  // MULTIPLE: the owner thread reads the request's list and waits for the
  // server, which answers nobody else until it is let go.
  Peer peer;
  ASSERT_NE(peer.display(), nullptr);
  XGrabServer(peer.display());
  peer.request(owned->window, "MULTIPLE");
  XSync(peer.display(), False);
  XSync(peer.display(), False);  // the request has reached the owner's connection

  auto start = std::chrono::steady_clock::now();
  auto late = (*owner)->own({{"UTF8_STRING", "", "too late"}});
  auto took = std::chrono::steady_clock::now() - start;
  auto owns = (*owner)->owns();
  auto released = (*owner)->release();
  XUngrabServer(peer.display());
  XSync(peer.display(), False);

  // Mostly the owner thread is already held by the request, and the call is
  // never taken up. When the thread took the call first (a slow machine), the
  // call itself waits on the held server and is given up a deadline later;
  // either way the program waits a bounded time.
  ASSERT_FALSE(late);
  const bool called_off =
      late.error().find("did not take the request within 2000 ms") != std::string::npos;
  EXPECT_TRUE(called_off ||
              late.error().find("did not finish the request within 4000 ms") != std::string::npos)
      << late.error();
  EXPECT_GE(took, kOwnerCallDeadline);
  EXPECT_LT(took, (called_off ? 1 : 2) * kOwnerCallDeadline + 1s);
  EXPECT_FALSE(owns);
  EXPECT_FALSE(released);
  // What was called off never ran: the clipboard still holds what was there.
  // The owner takes new work again.
  if (called_off) {
    EXPECT_EQ(clipboard_text().value_or("<failed>"), "held");
  }
  ASSERT_TRUE(eventually([&] { return (*owner)->owns().value_or(false); }, 10s));
  ASSERT_TRUE((*owner)->own({{"UTF8_STRING", "", "after"}}));
  EXPECT_EQ(clipboard_text().value_or("<failed>"), "after");
}

// The capture's view of the real clipboard: the marker and file rules and the
// image conversion, over the X11 pasteboard.
class CaptureRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_pasteboard();
    ASSERT_TRUE(made) << made.error();
    // The pasteboard moves into shared ownership here, so these tests reach it only through
    // access.
    access = std::make_unique<clipboard::PasteboardAccess>(
        std::shared_ptr<Pasteboard>(std::move(*made)), std::shared_ptr<Workspace>(make_workspace()),
        std::make_shared<platform::LibImageConverter>());
  }
  std::unique_ptr<clipboard::PasteboardAccess> access;
};

// Makes a plain 3 by 2 pixel image and takes the encoded bytes from standard output. A failed
// conversion gives an empty string, which the caller has to check.
std::string image(const std::string& format) {
  return run({"convert", "-size", "3x2", "xc:#3366cc", format + ":-"}).value_or("");
}

TEST_F(CaptureRulesTest, HiddenAndFileCopiesOfferNoText) {
  struct Case {
    std::vector<std::string> forms;
    bool secret;
    bool text_available;
  };
  // A marker counts by its presence, not its content: TransientType is offered with nothing after
  // the equals sign and still hides the text. A file copy hides its text as well but is not
  // secret, which is why the two results are separate.
  const Case cases[] = {
      {{"UTF8_STRING=hunter2", "x-kde-passwordManagerHint=secret"}, true, false},
      {{"UTF8_STRING=t", "org.nspasteboard.TransientType="}, true, false},
      {{"x-special/gnome-copied-files=copy\nfile:///tmp/x", "UTF8_STRING=/tmp/x"}, false, false},
      {{"UTF8_STRING=plain"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forms[0]);
    auto owner = own_clipboard(c.forms);
    EXPECT_EQ(access->has_secret_marker(), c.secret);
    EXPECT_EQ(access->type_available(pasteboard_type::kPlainText), c.text_available);
  }
}

TEST_F(CaptureRulesTest, ImagesCrossAsPngAndTiff) {
  const std::string tiff = image("tiff"), png = image("png");
  ASSERT_FALSE(tiff.empty());
  {
    // A TIFF-only copy is read as PNG.
    std::uint32_t before = access->clipboard_sequence_number();
    // Started by hand because xclip_copy belongs to the other fixture; the sequence number is
    // again taken before the peer starts.
    Child peer({"xclip", "-selection", "clipboard", "-t", "image/tiff", "-i", "-quiet"}, tiff);
    ASSERT_TRUE(eventually([&] { return access->clipboard_sequence_number() != before; }));
    auto read = access->read_png_bytes();
    ASSERT_TRUE(read);
    // Only the signature is compared, since the remaining bytes depend on the encoder.
    EXPECT_EQ(std::string(read->begin(), read->begin() + 4), "\x89PNG");
  }
  // Writing a PNG offers both forms.
  ASSERT_TRUE(access->write_clipboard_png_image(as_bytes(png)));
  // The PNG must come back byte for byte, so it may not be decoded and encoded again on the way.
  EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}).value_or(""), png);
  std::string tiff_out =
      run({"xclip", "-selection", "clipboard", "-t", "image/tiff", "-o"}).value_or("");
  // A TIFF starts with II when little-endian and MM when big-endian, and either is accepted. A
  // failure prints the size because the content is binary.
  EXPECT_TRUE(tiff_out.starts_with("II*") || tiff_out.starts_with("MM")) << tiff_out.size();
}

}  // namespace
}  // namespace tavik::platform::x11
