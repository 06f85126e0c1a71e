// "preview_settings_save" and "save_settings" with confirmDelete through the
// dispatcher, against the store's own retention preview and apply, over a
// history at the limits (5,000 text items and 1,000 images). Each save round
// first adds 10 texts and 2 images, so that the save has 12 rows to delete.
//
//   build/bench/commands/tavik_commands_settings_bench [rounds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_state/app_handle.h"
#include "app_state/shared_state.h"
#include "commands/dispatcher.h"
#include "commands/settings_commands.h"
#include "common/time.h"
#include "config/retention_limits.h"
#include "config/shared_config.h"
#include "hookmod/ctrl_double_tap.h"
#include "hotkey/launch_hotkey.h"
#include "platform/fake/fake_modifier_monitor.h"
#include "shell/fake_shell.h"
#include "store/shared_store.h"
#include "tray/tray.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

// These counts are both the first fill and the configured limits, so the history starts exactly
// full and each added item is one too many.
constexpr int kTexts = 5000;
constexpr int kImages = 1000;

// Needs at least one value, so rounds must be 1 or more. The default of 30 rounds gives index 15,
// the sixteenth smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs on through all calls of add_items and is never reset, so later rounds don't repeat an
// earlier text.
int serial = 0;

// Stops at the first failed insert and returns false. A larger serial gives a later capture time,
// so the newest additions are the last ones made. With the default rounds serial ends at 6,720,
// which keeps every time before now.
bool add_items(store::Store& db, int texts, int images, std::int64_t now) {
  for (int i = 0; i < texts; ++i, ++serial) {
    if (!db.upsert_clipboard_text({.text = "Clipboard entry number " + std::to_string(serial),
                                   .html = std::nullopt,
                                   .rtf = std::nullopt,
                                   .source_app = "org.example.editor",
                                   .captured_at = now - 1000000 + serial})) {
      return false;
    }
  }
  for (int i = 0; i < images; ++i, ++serial) {
    std::vector<std::uint8_t> bytes(64, 0);
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(serial >> (8 * b));
    const auto name = db.paths().images_dir / ("img" + std::to_string(serial) + ".png");
    if (!db.upsert_clipboard_image({.bytes = std::move(bytes),
                                    .image_path = name,
                                    .thumbnail_path = std::nullopt,
                                    .source_app = std::nullopt,
                                    .captured_at = now - 1000000 + serial,
                                    .width = 8,
                                    .height = 8})) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tavik-settings-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir));
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  auto shared = std::make_shared<store::SharedStore>(std::move(opened->store));
  // Taken once and used for the fill, the previews and the applies, so the items don't age between
  // rounds.
  const std::int64_t now = now_millis();
  // The lock is a temporary that lasts until the end of this statement, so add_items has the store
  // to itself and later calls can lock it again.
  if (!add_items(*shared->lock(), kTexts, kImages, now)) return 1;

  config::AppConfig limits;
  limits.max_text_items = kTexts;
  limits.max_image_items = kImages;
  // 10 GiB, while the images are 64 bytes each, so the byte total never forces a deletion and the
  // item counts decide.
  limits.max_image_total_bytes = 10737418240;
  limits.auto_delete_days = 0;
  shell::FakeShell fake;
  (void)fake.install_global_shortcuts([](const shell::Shortcut&, shell::ShortcutState) {});
  app::AppHandle app(fake);
  auto monitors = std::make_shared<platform::fake::FakeModifierMonitors>();
  app.services().modifier_monitors = monitors;
  auto& state = app.state();
  state.manage(std::make_shared<app::HotkeyCaptureSuspendFlag>());
  state.manage(shared);
  // The current settings equal the ones saved below, so a save round changes no value and its
  // deletions come from the surplus items.
  state.manage(std::make_shared<config::SharedConfig>(limits));
  state.manage(std::make_shared<tray::AutostartStatusState>());
  state.manage(std::make_shared<hotkey::LaunchHotkeySlot>());
  state.manage(std::make_shared<hookmod::CtrlDoubleTapRuntime>());

  // Built from the same limits that the direct store calls use, so both roads are given the same
  // task.
  const commands::Json input = commands::to_dto(limits);
  const commands::Json preview_args = {{"input", input}};
  const commands::Json save_args = {{"input", input}, {"confirmDelete", true}};

  std::vector<double> store_preview, command_preview, store_apply, command_save;
  // Previews run before any surplus is added, so they measure the check of a full history with
  // nothing over its count limits.
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    // The clock starts before the lock is taken, so locking is part of the store's figure. The
    // lock ends with the statement, before the command needs the store.
    auto plan = shared->lock()->preview_retention(config::retention_limits(limits), now);
    store_preview.push_back(ms_since(start));
    if (!plan) return 1;
    start = Clock::now();
    auto answer = commands::handle_command(app, "preview_settings_save", &preview_args);
    command_preview.push_back(ms_since(start));
    if (!answer) return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    // Brings the history to 5,010 texts and 1,002 images, which is 10 and 2 over the limits.
    if (!add_items(*shared->lock(), 10, 2, now)) return 1;
    auto start = Clock::now();
    auto plan = shared->lock()->apply_retention(config::retention_limits(limits), now);
    store_apply.push_back(ms_since(start));
    // Exactly 12 deletions show that the round did the intended work and left the history at its
    // limits again.
    if (!plan || plan->delete_ids.size() != 12) return 1;
    // The direct apply has used up its surplus, so the command needs a new one of the same size to
    // be comparable.
    if (!add_items(*shared->lock(), 10, 2, now)) return 1;
    start = Clock::now();
    auto answer = commands::handle_command(app, "save_settings", &save_args);
    command_save.push_back(ms_since(start));
    // The time is already recorded, so this check costs the figure nothing. A save that fails or
    // deletes another number of rows ends the run, as its time would not compare with the store's.
    if (!answer || (*answer)["preview"]["deleteItemCount"] != 12) {
      std::fprintf(stderr, "save did not delete: %s\n", answer ? answer->dump().c_str() : "");
      return 1;
    }
  }
  std::printf("settings over %d text items and %d images, %d rounds, median per call\n", kTexts,
              kImages, rounds);
  std::printf("  Store::preview_retention           %8.2f ms\n", median(store_preview));
  std::printf("  preview_settings_save (dispatcher) %8.2f ms\n", median(command_preview));
  std::printf("  Store::apply_retention (12 rows)   %8.2f ms\n", median(store_apply));
  std::printf("  save_settings confirmDelete (12)   %8.2f ms\n", median(command_save));
  std::filesystem::remove_all(dir);
  return 0;
}
