#include "commands/annotate_commands.h"

#include <filesystem>
#include <mutex>
#include <thread>

#include "app_state/shared_state.h"
#include "clipboard/capture.h"
#include "clipboard/history_write.h"
#include "clipboard/monitor.h"
#include "clipboard/paste_platform.h"
#include "commands/asset_url.h"
#include "commands/events.h"
#include "commands/handlers.h"
#include "commands/paste_commands.h"
#include "commands/paste_sequence.h"
#include "commands/records.h"
#include "commands/store_access.h"
#include "common/blake3.h"
#include "common/kind_text.h"
#include "common/time.h"
#include "common/uuid.h"
#include "config/durable_file.h"
#include "config/retention_limits.h"
#include "config/shared_config.h"
#include "imaging/image.h"
#include "store/shared_store.h"
#include "window/launcher.h"

namespace tavik::commands {

std::string AnnotateError::message() const {
  using K = Kind;
  static constexpr common::KindText<K> kTexts[] = {
      {K::SourceNotFound, "selected image was not found"},
      {K::NotImage, "selected item is not an image"},
      {K::MissingImagePath, "selected image has no stored image path"},
      {K::EmptyPng, "annotated PNG is empty"},
      {K::Decode, "annotated PNG could not be decoded: ", true},
      {K::Write, "failed to write annotated image: ", true},
      {K::Store, "", true},
      {K::Copy, "failed to copy annotated image: ", true},
      {K::Paste, "failed to paste annotated image: ", true},
  };
  return common::kind_message(kTexts, kind_, detail_);
}

namespace {

using Kind = AnnotateError::Kind;

constexpr const char* kAnnotateSourceApp = "tavik.exe";

AnnotateError store_error(const store::StoreError& error) {
  return AnnotateError::of(Kind::Store, error.message());
}

// The history row `id` when it is an image with a stored file.
std::expected<store::ClipboardItem, AnnotateError> image_source(store::Store& store,
                                                                std::string_view id) {
  // The result has two layers: the outer one tells of a failing store, the inner one of a row that
  // does not exist. They give different errors, so both must be tested before the row is used.
  auto item = store.get_clipboard_item(id);
  if (!item) return std::unexpected(store_error(item.error()));
  if (!*item) return std::unexpected(AnnotateError::of(Kind::SourceNotFound));
  if ((*item)->kind != store::ClipboardKind::Image) {
    return std::unexpected(AnnotateError::of(Kind::NotImage));
  }
  if (!(*item)->image_path) return std::unexpected(AnnotateError::of(Kind::MissingImagePath));
  return std::move(**item);
}

// What is made from the edited image's pixels: the normalised PNG, and beside
// it, on threads of their own, the thumbnail and the clipboard's TIFF form.
struct EncodedForms {
  // Each form keeps its own result because they are not equally needed. Without the PNG
  // prepare_image fails; a missing thumbnail matters only when the image is new to the history; a
  // missing TIFF only changes which clipboard writer is called.
  std::expected<std::vector<std::uint8_t>, imaging::ImageError> png;
  std::expected<std::vector<std::uint8_t>, clipboard::ClipboardCaptureError> thumbnail;
  std::expected<std::vector<std::uint8_t>, imaging::ImageError> tiff;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Runs one encoder; a failure to allocate ends only that form.
template <class T, class E, class F, class G>
void run_guarded(std::expected<T, E>& out, F&& make, G&& error) {
  // An exception that leaves a thread's function ends the whole program through std::terminate, so
  // it has to become the form's error here.
  try {
    out = make();
  } catch (const std::exception& e) {
    out = std::unexpected(error(e.what()));
  }
}

EncodedForms encode_forms(const imaging::RgbaImage& pixels) {
  const auto image_error = [](const char* what) { return imaging::ImageError{what}; };
  const auto capture_error = [](const char* what) {
    return clipboard::ClipboardCaptureError::image(what);
  };
  // The forms start out as errors, so each holds a proper result before its encoder assigns to it.
  // The encoders share the pixels read-only and write to different members, which is why no lock
  // is needed.
  EncodedForms forms{std::unexpected(image_error("not encoded")),
                     std::unexpected(capture_error("not encoded")),
                     std::unexpected(image_error("not encoded")), pixels.width, pixels.height};
  {
    // The threads refer to locals of this function, so they must end before it returns. The inner
    // scope sees to that, also when starting the second thread throws: unwinding then joins the
    // first.
    std::jthread thumbnail([&] {
      run_guarded(
          forms.thumbnail, [&] { return clipboard::thumbnail_webp(pixels); }, capture_error);
    });
    std::jthread tiff([&] {
      run_guarded(
          forms.tiff, [&] { return imaging::encode_tiff(pixels); }, image_error);
    });
    // The PNG is encoded on the calling thread, so three encoders need only two extra threads.
    run_guarded(
        forms.png, [&] { return imaging::encode_png(pixels); }, image_error);
  }  // both threads are joined here
  return forms;
}

// The edited image decoded and encoded again, or the codec's complaint.
using PreparedImage = std::expected<EncodedForms, imaging::ImageError>;

PreparedImage prepare_image(std::span<const std::uint8_t> png) {
  // commit_prepared does not show this message: it tests no_bytes first and reports EmptyPng.
  if (png.empty()) return std::unexpected(imaging::ImageError{"no bytes"});
  auto pixels = imaging::decode_png(png);
  if (!pixels) return std::unexpected(pixels.error());
  auto forms = encode_forms(*pixels);
  // Only the PNG decides over success; errors of the thumbnail and the TIFF travel on inside the
  // forms.
  if (!forms.png) return std::unexpected(forms.png.error());
  return forms;
}

// Stores the prepared image as a history image from "tavik.exe", as a capture
// stores one, and puts it on the pasteboard. The store is locked only for the
// source's check, the row with the retention step, and the answer's read; the
// settings only while their limits are copied. A row that could not be stored
// leaves no image file behind; a stored row stays when the pasteboard write
// fails.
std::expected<store::ClipboardItem, AnnotateError> commit_prepared(
    store::SharedStore& shared, const config::SharedConfig& settings, std::string_view source_id,
    bool no_bytes, PreparedImage prepared, std::int64_t now, paste::PastePlatform& platform) {
  if (no_bytes) return std::unexpected(AnnotateError::of(Kind::EmptyPng));
  if (auto source =
          with_store(shared, [&](store::Store& store) { return image_source(store, source_id); });
      !source) {
    return std::unexpected(source.error());
  }
  if (!prepared) return std::unexpected(AnnotateError::of(Kind::Decode, prepared.error().message));
  auto& forms = *prepared;
  const retention::RetentionLimits limits = config::retention_limits(*settings.read());

  clipboard::ImageForHistory image{
      {std::move(*forms.png), forms.width, forms.height},
      [&forms]() -> std::expected<std::vector<std::uint8_t>, clipboard::ClipboardCaptureError> {
        return forms.thumbnail;
      },
      kAnnotateSourceApp,
      now};
  // Kept for the pasteboard: the row takes its own copy.
  const std::vector<std::uint8_t> normalized = image.png.bytes;
  // One attempt, waiting as long as the connection waits for another
  // program's lock: the main thread answers the page meanwhile.
  auto upserted = clipboard::write_image_item(shared, std::move(image), limits, {});
  if (!upserted) {
    if (upserted.error().files) {
      return std::unexpected(AnnotateError::of(Kind::Write, upserted.error().error.message()));
    }
    return std::unexpected(AnnotateError::of(Kind::Store, upserted.error().error.message()));
  }
  auto copied = forms.tiff ? platform.set_clipboard_image_forms(normalized, *forms.tiff)
                           : platform.set_clipboard_image_png(normalized);
  if (!copied) return std::unexpected(AnnotateError::of(Kind::Copy, copied.error().message));
  auto stored = with_store(
      shared, [&](store::Store& store) { return store.get_clipboard_item(upserted->id); });
  if (!stored) return std::unexpected(store_error(stored.error()));
  // The retention plan can remove the new row when the limits leave no room.
  if (!*stored) return std::unexpected(AnnotateError::of(Kind::SourceNotFound));
  return std::move(**stored);
}

Reply failure(const AnnotateError& error) {
  return std::unexpected(message_error(error.message()));
}

// What the two storing commands read, in their reading order.
struct CommitInputs {
  std::shared_ptr<store::SharedStore> store;
  std::shared_ptr<config::SharedConfig> settings;
  std::shared_ptr<clipboard::ClipboardMonitorState> clipboard;
  std::shared_ptr<recovery::LocalLogger> logger;  // copy and paste only
  std::string source_id;
  std::vector<std::uint8_t> png;
};

// The reading order decides which complaint the page gets when several inputs are wrong; the
// services are checked last.
std::expected<CommitInputs, Json> read_commit_inputs(Call& call, bool with_logger) {
  CommitInputs in;
  TAVIK_TRY(in.store, call.state<store::SharedStore>("store"));
  TAVIK_TRY(in.settings, call.state<config::SharedConfig>("settings"));
  TAVIK_TRY(in.clipboard, call.state<clipboard::ClipboardMonitorState>("clipboardState"));
  // The plain commit does not log, so it must not depend on a logger being registered.
  if (with_logger) {
    TAVIK_TRY(in.logger, call.state<recovery::LocalLogger>("localLogger"));
  }
  TAVIK_TRY(in.source_id, call.args.text("sourceId"));
  TAVIK_TRY(in.png, call.args.byte_array("pngBytes"));
  TAVIK_TRY_VOID(check_services(call));
  return in;
}

// The commit, the pasteboard written without a hide step.
std::expected<store::ClipboardItem, AnnotateError> commit(Call& call, CommitInputs& in,
                                                          std::int64_t now) {
  auto& services = call.app.services();
  clipboard::ClipboardPastePlatform inner(
      services.pasteboard, services.primitives,
      []() -> std::expected<void, paste::PasteStepError> { return {}; },
      [&] { return call.app.shell().is_main_thread(); });
  clipboard::SequenceRecordingPastePlatform recording(inner, in.clipboard);
  return commit_prepared(*in.store, *in.settings, in.source_id, in.png.empty(),
                         prepare_image(in.png), now, recording);
}

}  // namespace

std::expected<Json, AnnotateError> get_annotate_source_item(store::Store& store,
                                                            std::string_view id) {
  auto item = image_source(store, id);
  if (!item) return std::unexpected(item.error());
  Json out = Json::object();
  out["id"] = std::move(item->id);
  // image_source has already refused rows without an image path, so it can be read without a test.
  // Missing sizes below are reported as 0.
  out["imageUrl"] = asset_file_url(*item->image_path);
  out["width"] = item->width.value_or(0);
  out["height"] = item->height.value_or(0);
  out["byteSize"] = item->byte_size.value_or(0);
  return out;
}

// Writes a temporary file beside the target and renames it into place, so the target does not hold
// a half-written image. The PNG is decoded first, so a broken image ends the save before the
// dialog's path is taken.
std::expected<void, AnnotateError> save_annotated_png(shell::Shell& shell, const std::string& path,
                                                      std::span<const std::uint8_t> png) {
  if (png.empty()) return std::unexpected(AnnotateError::of(Kind::EmptyPng));
  auto normalized = clipboard::normalize_png_bytes(png);
  if (!normalized)
    return std::unexpected(AnnotateError::of(Kind::Decode, normalized.error().message));
  // Pages may write only where the user chose, through the dialog.
  if (!shell.take_save_dialog_path(path)) {
    return std::unexpected(
        AnnotateError::of(Kind::Write, "save path was not chosen in the save dialog"));
  }
  std::filesystem::path target(path);
  // Added only after the dialog check, which needs the path as the page sent it. "shot" becomes
  // "shot.png", while "shot.jpg" keeps its name although the content is PNG.
  if (!target.has_extension()) target += ".png";
  const std::filesystem::path dir = target.parent_path();
  if (dir.empty()) {
    return std::unexpected(AnnotateError::of(Kind::Write, "save path has no parent directory"));
  }
  // The same directory keeps the rename within one file system, where it can replace the target in
  // one step. The random name keeps simultaneous saves apart.
  const std::filesystem::path temporary = dir / ("." + new_uuid_v4() + ".tmp");
  // Takes the errors of the clean-up, so that remove does not throw and the caller gets the write
  // or rename error that came first.
  std::error_code ignored;
  if (auto written =
          config::write_file_synced(temporary, std::as_bytes(std::span(normalized->bytes)));
      !written) {
    std::filesystem::remove(temporary, ignored);  // a partial file helps nobody
    return std::unexpected(AnnotateError::of(Kind::Write, written.error().message()));
  }
  if (auto renamed = config::rename_synced(temporary, target); !renamed) {
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(AnnotateError::of(Kind::Write, renamed.error().message()));
  }
  return {};
}

// Centres the window in the work area: with x 100, width 1440 and a window 800 wide, the offset is
// (1440 - 800) / 2 = 320 and x becomes 420. A window at least as large as the area gets offset 0,
// which keeps its top left corner in view. An unknown size gives the area's corner.
shell::LogicalPosition annotate_window_position(const window::ScreenRect& work_area,
                                                std::optional<shell::LogicalSize> window_size) {
  if (!window_size) return {work_area.x, work_area.y};
  auto offset = [](std::uint32_t room, std::uint32_t size) {
    // The comparison comes first because an unsigned subtraction would wrap for a larger window.
    // The signed 64-bit result lets a negative origin add up properly: -1440 + 320 = -1120.
    return static_cast<std::int64_t>(room > size ? (room - size) / 2 : 0);
  };
  return {static_cast<std::int32_t>(work_area.x + offset(work_area.width, window_size->width)),
          static_cast<std::int32_t>(work_area.y + offset(work_area.height, window_size->height))};
}

namespace handlers {

Reply open_annotate_window(Call& call) {
  TAVIK_TRY(auto controller, call.state<window::LauncherControllerState>("launcherController"));
  TAVIK_TRY(auto annotate_target, call.state<app::AnnotateTargetState>("annotateTarget"));
  TAVIK_TRY(auto id, call.args.text("id"));
  TAVIK_TRY(auto action, call.args.optional_text("action"));

  std::optional<paste::ForegroundTarget> target;
  {
    // The two mutexes are held one after the other, each just for a copy, and neither while
    // windows are hidden, moved or shown.
    std::lock_guard lock(controller->mutex);
    target = controller->controller.last_target;
  }
  {
    std::lock_guard lock(annotate_target->mutex);
    // Assigned even when there is no target, so that one from an earlier opening does not linger
    // and receive the next paste.
    annotate_target->target = target;
  }
  auto* launcher = call.app.services().launcher;
  if (launcher) launcher->hide_launcher_for_sibling_window();

  auto* annotate = call.app.shell().window(window::kAnnotateWindow);
  if (!annotate) return std::unexpected(message_error("annotate window is not registered"));
  // The view starts loading the image before the window shows.
  Json payload = Json::object();
  payload["action"] = action ? Json(*action) : Json(nullptr);
  payload["id"] = id;
  call.app.emit(event::kAnnotateSourceChanged, payload);

  // Placing is best effort: without a launcher or a work area the window is shown where it is, and
  // failed moves are ignored. The screen of the paste target is preferred to the fallback. It is
  // first moved to the area's corner, where it stays if its size is unknown. Failing to show or
  // focus, in contrast, ends the command.
  if (launcher) {
    auto& screens = launcher->screens();
    auto area = screens.monitor_work_area_for_target(window::target_pid(target));
    if (!area) area = screens.fallback_monitor_work_area();
    if (area) {
      (void)annotate->set_position({area->x, area->y});
      if (auto size = annotate->outer_size()) {
        (void)annotate->set_position(annotate_window_position(*area, *size));
      }
    }
  }
  if (auto shown = annotate->show(); !shown) {
    return std::unexpected(message_error("annotate show failed: " + shown.error().message()));
  }
  if (auto focused = annotate->set_focus(); !focused) {
    return std::unexpected(
        message_error("annotate set_focus failed: " + focused.error().message()));
  }
  return Json(nullptr);
}

// Succeeds also when the window is not registered or cannot be hidden.
Reply hide_annotate_window(Call& call) {
  if (auto* annotate = call.app.shell().window(window::kAnnotateWindow)) (void)annotate->hide();
  return Json(nullptr);
}

Reply get_annotate_source(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto id, call.args.text("id"));
  auto source =
      with_store(*shared, [&](store::Store& store) { return get_annotate_source_item(store, id); });
  if (!source) return failure(source.error());
  return std::move(*source);
}

Reply commit_annotated_image(Call& call) {
  TAVIK_TRY(auto in, read_commit_inputs(call, false));
  auto stored = commit(call, in, now_millis());
  if (!stored) return failure(stored.error());
  emit_items_updated(call.app, LauncherMode::History);
  return history_item_to_dto(std::move(*stored));
}

Reply copy_paste_annotated_image(Call& call) {
  TAVIK_TRY(auto in, read_commit_inputs(call, true));
  TAVIK_TRY(auto controller, call.state<window::LauncherControllerState>("launcherController"));
  TAVIK_TRY(auto annotate_target, call.state<app::AnnotateTargetState>("annotateTarget"));
  auto& services = call.app.services();

  const bool permitted = services.primitives->paste_permitted(true);
  const std::int64_t now = now_millis();
  auto stored = commit(call, in, now);
  if (!stored) return failure(stored.error());

  std::optional<paste::ForegroundTarget> target;
  std::optional<paste::LaunchTrigger> trigger;
  {
    std::lock_guard lock(controller->mutex);
    {
      std::lock_guard target_lock(annotate_target->mutex);
      target = annotate_target->target;
    }
    trigger = controller->controller.last_trigger;
  }

  auto hide = [&]() -> std::expected<void, paste::PasteStepError> {
    auto* annotate = call.app.shell().window(window::kAnnotateWindow);
    if (!annotate) return {};  // no annotate window: nothing to hide
    if (auto hidden = annotate->hide(); !hidden) {
      return std::unexpected(hide_error(hidden.error().message()));
    }
    return {};
  };
  clipboard::ClipboardPastePlatform inner(services.pasteboard, services.primitives, hide,
                                          [&] { return call.app.shell().is_main_thread(); });
  clipboard::SequenceRecordingPastePlatform recording(inner, in.clipboard);
  SystemWaits waits(*services.primitives);
  const PasteRun run{SequenceForm::Launcher, permitted,
                     trigger.value_or(paste::LaunchTrigger::DevCommand), target};
  // The page's bytes as they came: what the target application receives.
  auto pasted =
      run_paste_sequence(recording, paste::ImagePngContent{std::move(in.png)}, run, waits);
  if (!pasted) {
    log_paste_failure(*in.logger, pasted.error());
    return failure(AnnotateError::of(Kind::Paste, std::string(pasted.error().message())));
  }
  auto used = with_store(*in.store, [&](store::Store& store) {
    return store.mark_clipboard_item_used(stored->id, now);
  });
  if (!used) return failure(store_error(used.error()));
  emit_items_updated(call.app, LauncherMode::History);
  return history_item_to_dto(std::move(*stored));
}

Reply save_annotated_png(Call& call) {
  TAVIK_TRY(auto path, call.args.text("path"));
  TAVIK_TRY(auto png, call.args.byte_array("pngBytes"));
  // The qualifier is needed: the handler has the same name and hides the function of the outer
  // namespace.
  auto saved = commands::save_annotated_png(call.app.shell(), path, png);
  if (!saved) return failure(saved.error());
  return Json(nullptr);
}

}  // namespace handlers
}  // namespace tavik::commands
