// Commands whose whole behaviour lives in the command layer.

#include "autostart/autostart.h"
#include "commands/handlers.h"
#include "i18n/i18n.h"
#include "paste/primitives.h"
#include "recovery/recovery_notice.h"
#include "tray/tray.h"

namespace tavik::commands::handlers {

Reply ping(Call&) { return Json("pong"); }

Reply get_recovery_notice(Call& call) {
  TAVIK_TRY(auto notices, call.state<recovery::RecoveryNoticeState>("recoveryNotice"));
  // Reading never clears the notice: every call of the run answers it.
  auto notice = notices->get();
  return notice ? Json(recovery::to_json(*notice)) : Json(nullptr);
}

Reply paste_permission_needed(Call& call) {
  auto* primitives = call.app.services().primitives.get();
  if (!primitives) return std::unexpected(call.missing_state("pastePrimitives"));
  // The plain check: never shows the system's permission request.
  return Json(!primitives->is_trusted());
}

Reply open_accessibility_settings(Call& call) {
  auto* primitives = call.app.services().primitives.get();
  if (!primitives) return std::unexpected(call.missing_state("pastePrimitives"));
  // This command alone fails with a bare string.
  if (auto opened = primitives->open_accessibility_settings(); !opened) {
    return std::unexpected(Json(opened.error()));
  }
  return Json(nullptr);
}

Reply get_system_locale(Call&) {
  auto locale = i18n::system_locale();
  return locale ? Json(*locale) : Json(nullptr);
}

Reply get_autostart_status(Call& call) {
  TAVIK_TRY(auto statuses, call.state<tray::AutostartStatusState>("autostartState"));
  const auto& login_items = call.app.services().login_items;
  const auto status = login_items ? login_items->status() : autostart::LoginItemStatus::NotFound;
  statuses->set(autostart::status_from_login_item(status));
  return Json(tray::to_json(statuses->get()));
}

Reply run_msix_runtime_probe(Call&) {
  return std::unexpected(message_error("MSIX is not available on this OS"));
}

Reply run_paste_spike(Call& call) {
  TAVIK_TRY(auto text, call.args.text("text"));
  TAVIK_TRY(auto delay, call.args.optional_count("delayMs"));
  (void)text;
  (void)delay;
  return std::unexpected(message_error("automatic paste is not yet available on this OS"));
}

}  // namespace tavik::commands::handlers
