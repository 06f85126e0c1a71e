// Picking an item: it goes on the clipboard and, when asked and permitted,
// is pasted into the application the user came from.

#include "commands/paste_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "clipboard/monitor.h"
#include "clipboard/paste_platform.h"
#include "commands/asset_url.h"
#include "commands/events.h"
#include "commands/handlers.h"
#include "commands/paste_sequence.h"
#include "commands/store_access.h"
#include "common/kind_text.h"
#include "common/time.h"
#include "paste/primitives.h"
#include "recovery/local_log.h"
#include "window/last_external_pid.h"
#include "window/launcher.h"
#include "window/launcher_controller.h"

namespace tavik::commands {

// Puts a chosen history item or snippet on the clipboard and, where permitted, pastes it into
// another application, for both the launcher and the pinned shelf. Each handler reads the shared
// inputs, then lets plan_paste settle the services, the permission and the content before anything
// visible happens. run_recorded drives the common paste sequence, with the handler supplying the
// hide step and the target. finish_paste comes last, so a paste that was rejected is neither
// counted as a use nor announced to the views. Failures on the way are turned into message
// envelopes built from the texts mapped here.
std::string PasteItemError::message() const {
  using K = Kind;
  // A store failure has no words of its own, because its detail is already the store's message. A
  // paste failure has one fixed text, which keeps the details of the sequence's report out of the
  // answer.
  static constexpr common::KindText<K> kTexts[] = {
      {K::NotFound, "selected item was not found"},
      {K::MissingImagePath, "selected image has no stored image path"},
      {K::ReadImage, "failed to read selected image: ", true},
      {K::Store, "", true},
      {K::Paste, paste::PasteError::kMessage},
  };
  return common::kind_message(kTexts, kind_, detail_);
}

namespace {

using Kind = PasteItemError::Kind;

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. An empty file yields an empty vector, not an error.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  return bytes;
}

// Records the use of a pasted item at `now` (history) or counts it (snippets).
std::expected<void, store::StoreError> record_use(store::SharedStore& shared, LauncherMode mode,
                                                  const std::string& id, std::int64_t now) {
  return with_store(shared, [&](store::Store& store) {
    // Only history rows take the time; for a snippet `now` is ignored.
    return mode == LauncherMode::Snippets ? store.mark_snippet_used(id)
                                          : store.mark_clipboard_item_used(id, now);
  });
}

// The inputs the two paste commands share, in their reading order.
struct PasteInputs {
  std::shared_ptr<store::SharedStore> store;
  std::shared_ptr<clipboard::ClipboardMonitorState> clipboard;
  std::shared_ptr<recovery::LocalLogger> logger;
  LauncherMode mode;
  std::string id;
};

// The reading order decides which error the caller sees: a missing store is answered before a bad
// mode, and a bad mode before a bad id. Arguments particular to one command are read by its
// handler afterwards.
std::expected<PasteInputs, Json> read_paste_inputs(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto clipboard, call.state<clipboard::ClipboardMonitorState>("clipboardState"));
  TAVIK_TRY(auto logger, call.state<recovery::LocalLogger>("localLogger"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  TAVIK_TRY(auto id, call.args.text("id"));
  return PasteInputs{shared, clipboard, logger, mode, std::move(id)};
}

struct Resolved {
  paste::PasteClipboardContent content;
  // When the content was read, in milliseconds. finish_paste uses this as the time of use, so the
  // pauses of the sequence do not shift it.
  std::int64_t now = 0;
};

std::expected<Resolved, PasteItemError> resolve(PasteInputs& in, bool plain) {
  // The content is copied out while the store is held, image bytes included, so the sequence with
  // its sleeps runs later without keeping other store users waiting.
  return with_store(*in.store, [&](store::Store& store) -> std::expected<Resolved, PasteItemError> {
    auto content = resolve_paste_content(store, in.mode, in.id, plain);
    if (!content) return std::unexpected(content.error());
    return Resolved{std::move(*content), now_millis()};
  });
}

}  // namespace

std::uint32_t SystemWaits::modifier_flags() { return primitives_.modifier_flags(); }
void SystemWaits::sleep(std::chrono::milliseconds duration) {
  // Blocks the calling thread for the whole pause.
  std::this_thread::sleep_for(duration);
}

paste::PasteStepError hide_error(std::string message) {
  return paste::PasteStepError{std::move(message), std::nullopt, false, 0};
}

// Returns nothing on purpose of the callers: a log that cannot be written changes neither the
// answer nor the course of the command.
void log_paste_failure(const recovery::LocalLogger& logger, const paste::PasteError& error) {
  // Only the fixed text: the step records may carry what was pasted.
  if (auto logged = logger.append_paste_failure(error.message()); !logged) {
    std::fprintf(stderr, "Failed to write local paste failure log: %s\n",
                 logged.error().message().c_str());
  }
}

// Has to pass before the services are used, since plan_paste and run_recorded dereference the
// primitives without a further check. With both missing, the pasteboard is the one named.
std::expected<void, Json> check_services(Call& call) {
  const auto& services = call.app.services();
  if (!services.pasteboard) return std::unexpected(call.missing_state("pasteboard"));
  if (!services.primitives) return std::unexpected(call.missing_state("pastePrimitives"));
  return {};
}

namespace {

// Hides the launcher before the keystroke, or does nothing.
using HideStep = std::function<std::expected<void, paste::PasteStepError>()>;

// What both paste commands settle once their arguments are read: that the
// services are there, whether a keystroke may follow, and what the item puts
// on the pasteboard.
struct PastePlan {
  bool permitted = false;
  Resolved resolved;
};

std::expected<PastePlan, Json> plan_paste(Call& call, PasteInputs& in, bool plain,
                                          bool wants_paste) {
  TAVIK_TRY_VOID(check_services(call));
  // Asked once and kept in the plan, so the whole sequence works from one answer. The launcher
  // passes the caller's "paste" flag; the shelf passes true.
  const bool permitted = call.app.services().primitives->paste_permitted(wants_paste);
  auto resolved = resolve(in, plain);
  if (!resolved) return std::unexpected(message_error(resolved.error().message()));
  return PastePlan{permitted, std::move(*resolved)};
}

// Runs the paste sequence through the pasteboard, each write recorded for the
// own-write suppression.
std::expected<paste::PasteSpikeReport, paste::PasteError> run_recorded(Call& call, PasteInputs& in,
                                                                       HideStep hide,
                                                                       const Resolved& resolved,
                                                                       const PasteRun& run) {
  auto& services = call.app.services();
  // The platform, its recording wrapper and the waits are locals that refer to one another and to
  // `call`. That holds because the sequence runs to its end inside this function; handing it to
  // another thread would leave dangling references.
  clipboard::ClipboardPastePlatform inner(services.pasteboard, services.primitives, std::move(hide),
                                          [&] { return call.app.shell().is_main_thread(); });
  clipboard::SequenceRecordingPastePlatform recording(inner, in.clipboard);
  SystemWaits waits(*services.primitives);
  return run_paste_sequence(recording, resolved.content, run, waits);
}

// Marks a paste from the launcher as under way for as long as it lives, so
// that the hides it causes keep the target, and holds what the launcher
// remembered when it began. The mark goes however the paste ends, a throw
// included.
class PasteUnderWay {
 public:
  // The lock covers only the constructor body. It must be free again before the sequence starts,
  // because the launcher's hide step takes the same mutex. Target and trigger are copied under the
  // same lock that sets the mark, so a later change to the controller does not affect this paste.
  explicit PasteUnderWay(window::LauncherControllerState& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    state_.controller.paste_in_progress = true;
    target = state_.controller.last_target;
    trigger = state_.controller.last_trigger;
  }
  ~PasteUnderWay() {
    std::lock_guard lock(state_.mutex);
    state_.controller.paste_in_progress = false;
  }
  // A copy would clear the mark when it is destroyed, while the original paste is still running.
  PasteUnderWay(const PasteUnderWay&) = delete;
  PasteUnderWay& operator=(const PasteUnderWay&) = delete;

  std::optional<paste::ForegroundTarget> target;
  std::optional<paste::LaunchTrigger> trigger;

 private:
  // Held by reference, so the caller must keep the controller state alive longer than this object;
  // paste_item does so with its shared pointer.
  window::LauncherControllerState& state_;
};

// Records the use and tells the views; the answer is the command's own.
Reply finish_paste(Call& call, PasteInputs& in, const Resolved& resolved, Json answer) {
  // Runs before the event, so views that reload on it find the use already recorded.
  if (auto used = record_use(*in.store, in.mode, in.id, resolved.now); !used) {
    return std::unexpected(message_error(used.error().message()));
  }
  emit_items_updated(call.app, in.mode);
  return answer;
}

}  // namespace

std::expected<paste::PasteClipboardContent, PasteItemError> resolve_paste_content(
    store::Store& store, LauncherMode mode, const std::string& id, bool plain) {
  if (mode == LauncherMode::Snippets) {
    auto snippet = store.get_snippet(id);
    if (!snippet)
      return std::unexpected(PasteItemError::of(Kind::Store, snippet.error().message()));
    // Two layers: the outer result reports a store failure, the inner optional an id that has no
    // row. Both must be checked before the row is read.
    if (!*snippet) return std::unexpected(PasteItemError::of(Kind::NotFound));
    return paste::TextContent{(*snippet)->content, std::nullopt, std::nullopt,
                              (*snippet)->is_secret};
  }
  auto item = store.get_clipboard_item(id);
  if (!item) return std::unexpected(PasteItemError::of(Kind::Store, item.error().message()));
  if (!*item) return std::unexpected(PasteItemError::of(Kind::NotFound));
  const store::ClipboardItem& row = **item;
  // The image branch returns before `plain` is looked at, so asking for plain text has no effect
  // on an image.
  if (row.kind == store::ClipboardKind::Image) {
    if (!row.image_path) return std::unexpected(PasteItemError::of(Kind::MissingImagePath));
    // Only files inside the images directory are read.
    auto file = store.image_file(row);
    if (!file) {
      return std::unexpected(
          PasteItemError::of(Kind::ReadImage, "the stored path lies outside the image directory"));
    }
    auto bytes = read_file(*file);
    if (!bytes) return std::unexpected(PasteItemError::of(Kind::ReadImage, bytes.error()));
    return paste::ImagePngContent{std::move(*bytes)};
  }
  // A row without text becomes an empty string, not an error. The rich forms start out absent and
  // are filled in only when plain text was not asked for.
  paste::TextContent text{row.text_content.value_or(""), std::nullopt, std::nullopt};
  if (!plain) {
    text.html = row.html_content;
    text.rtf = row.rtf_content;
  }
  return text;
}

namespace handlers {

Reply paste_item(Call& call) {
  TAVIK_TRY(auto in, read_paste_inputs(call));
  TAVIK_TRY(auto wants_paste, call.args.flag("paste"));
  TAVIK_TRY(auto plain, call.args.flag("asPlainText"));
  TAVIK_TRY(auto plan, plan_paste(call, in, plain, wants_paste));
  auto& services = call.app.services();

  // Looked up after the plan, so an unknown item is reported ahead of a missing controller.
  // Nothing has been written or hidden at this point.
  auto controller = call.app.state().try_get<window::LauncherControllerState>();
  if (!controller) return std::unexpected(call.missing_state("launcherController"));

  // Handed to the sequence, which decides when it runs. Having no launcher service counts as
  // success, just like having no window, so the paste can go on without one.
  auto hide = [&]() -> std::expected<void, paste::PasteStepError> {
    if (!services.launcher) return {};
    auto window = services.launcher->main_window_platform();
    if (!window) return {};  // no launcher window: nothing to hide
    std::lock_guard lock(controller->mutex);
    auto hidden =
        controller->controller.hide_with_platform(*window, window::HideReason::AfterPaste);
    if (!hidden) return std::unexpected(hide_error(hidden.error().message()));
    return {};
  };
  // The enclosing lambda limits how long the paste counts as under way: the mark is set before the
  // sequence and gone once it returns, ahead of the logging, the recorded use and the event below.
  // Without a remembered trigger the run is labelled DevCommand; without a remembered target it
  // has none.
  auto pasted = [&] {
    const PasteUnderWay under_way(*controller);
    const PasteRun run{SequenceForm::Launcher, plan.permitted,
                       under_way.trigger.value_or(paste::LaunchTrigger::DevCommand),
                       under_way.target};
    return run_recorded(call, in, hide, plan.resolved, run);
  }();
  // Any failure rejects the command here, even one that came after the clipboard was written, and
  // no use is recorded. The shelf's paste treats that case differently.
  if (!pasted) {
    log_paste_failure(*in.logger, pasted.error());
    return std::unexpected(message_error(PasteItemError::of(Kind::Paste).message()));
  }
  return finish_paste(call, in, plan.resolved, Json(nullptr));
}

Reply paste_pinned_item(Call& call) {
  TAVIK_TRY(auto in, read_paste_inputs(call));
  TAVIK_TRY(auto plain, call.args.flag("asPlainText"));
  TAVIK_TRY(auto source, call.args.pinned_source("source"));
  // The shelf always asks for the keystroke; there is no flag for copying only.
  TAVIK_TRY(auto plan, plan_paste(call, in, plain, true));
  auto& services = call.app.services();

  // The target: the application in front when it is another one (no
  // re-activation needed), else the one remembered last.
  PasteRun run{.form = SequenceForm::Pinned,
               .permitted = plan.permitted,
               .trigger = paste::LaunchTrigger::Shelf,
               .target = std::nullopt,
               .needs_restore = false,
               .wait_for_modifiers = source == PinnedPasteSource::Hotkey};
  const std::int32_t self = services.primitives->self_pid();
  std::optional<std::int32_t> front;
  // The front application is asked for only on the main thread. Elsewhere `front` stays empty and
  // the remembered process is used instead.
  if (call.app.shell().is_main_thread()) front = services.primitives->frontmost_application();
  // Say this process is 400. With 812 in front, 812 becomes the target, is remembered, and needs
  // no re-activation. With 400 itself in front and 812 remembered, 812 is again the target but
  // must be re-activated first. With nothing remembered, or only 400, the run has no target.
  if (front && *front != self) {
    run.target = paste::ForegroundTarget{0, static_cast<std::uint32_t>(*front), 0};
    window::last_external_pid().store(*front);
  } else if (const std::int32_t last = window::last_external_pid().load();
             last > 0 && last != self) {
    run.target = paste::ForegroundTarget{0, static_cast<std::uint32_t>(last), 0};
    run.needs_restore = true;
  }

  // The shelf stays: nothing to hide.
  auto pasted = run_recorded(
      call, in, []() -> std::expected<void, paste::PasteStepError> { return {}; }, plan.resolved,
      run);
  std::string outcome = "pasted";
  if (!pasted) {
    log_paste_failure(*in.logger, pasted.error());
    // The flag splits the failures. If the item never reached the clipboard the command is
    // rejected. If it did and a later step failed, the user can still paste by hand, so the answer
    // is "copiedOnly" and the use is recorded as for a full paste.
    if (!pasted.error().report.clipboard_set) {
      return std::unexpected(message_error(PasteItemError::of(Kind::Paste).message()));
    }
    outcome = "copiedOnly";
  }
  return finish_paste(call, in, plan.resolved, Json(outcome));
}

}  // namespace handlers
}  // namespace tavik::commands
