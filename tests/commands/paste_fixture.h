/*
 * Builds a store-backed app on a desktop held in memory, so that paste commands run as usual and
 * their writes, keystrokes and log lines can be read back. Set-up puts services into the app that
 * share this fixture's pasteboard and input and the launcher's workspace, which is why the
 * accessors see what a command did.
 */
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "clipboard/monitor.h"
#include "clipboard/pasteboard_access.h"
#include "imaging/image.h"
#include "launcher_fixture.h"
#include "paste/primitives.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/lib_image_converter.h"
#include "recovery/local_log.h"
#include "store_fixture.h"

namespace tavik::commands::testing {

// A store, the launcher and the in-memory desktop: pasteboard, keyboard and
// an editor in front.
class PasteFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Comes before the services below, since they are built from the launcher's workspace.
    launcher = std::make_unique<LauncherParts>(app);
    monitor = std::make_shared<clipboard::ClipboardMonitorState>(
        std::make_shared<clipboard::NoopClipboardUpdateDispatcher>());
    app.state().manage(monitor);
    app.state().manage(std::make_shared<recovery::LocalLogger>(recovery::local_log_path(dir())));
    app.services().pasteboard = std::make_shared<clipboard::PasteboardAccess>(
        pasteboard, launcher->workspace, std::make_shared<platform::LibImageConverter>());
    app.services().primitives =
        std::make_shared<paste::PastePrimitives>(launcher->workspace, input);
  }
  void TearDown() override {
    // Destroying the launcher waits a limited time for delayed key releases on other threads, so
    // it goes before the store fixture is taken down.
    launcher.reset();
    StoreFixture::TearDown();
  }

  // The forms of the last pasteboard write, as "type=text" joined by ", ".
  std::string last_write() {
    const auto writes = pasteboard->writes();
    if (writes.empty()) return "";
    std::string out;
    for (const auto& offer : writes.back()) {
      out += (out.empty() ? "" : ", ") + offer.type + "=" +
             std::string(offer.bytes.begin(), offer.bytes.end());
    }
    return out;
  }
  std::size_t keystrokes() { return input->posted().size(); }
  std::string log_text() {
    // If no log file exists, the stream fails to open and the result is an empty string.
    std::ifstream in(recovery::local_log_path(dir()));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::shared_ptr<platform::fake::FakePasteboard> pasteboard =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeInput> input = std::make_shared<platform::fake::FakeInput>();
  std::shared_ptr<clipboard::ClipboardMonitorState> monitor;
  std::unique_ptr<LauncherParts> launcher;
};

}  // namespace tavik::commands::testing
