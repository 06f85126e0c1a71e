#include "commands/dispatcher.h"

#include <array>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "commands/handlers.h"

namespace tavik::commands {
namespace {

using Handler = Reply (*)(Call&);

// Names are views of string literals in the table, so views taken from an entry stay valid for the
// whole run.
struct CommandEntry {
  std::string_view name;
  Handler handler;
};

namespace h = handlers;

// Every command the front end can call, in table order.
constexpr std::array<CommandEntry, 40> kCommands = {{
    {"ping", h::ping},
    {"get_recovery_notice", h::get_recovery_notice},
    {"search_items", h::search_items},
    {"hide_launcher", h::hide_launcher},
    {"begin_launcher_shelf_drag", h::begin_launcher_shelf_drag},
    {"begin_settings_window_drag", h::begin_settings_window_drag},
    {"begin_annotate_window_drag", h::begin_annotate_window_drag},
    {"paste_item", h::paste_item},
    {"set_launcher_pinned", h::set_launcher_pinned},
    {"activate_pinned_launcher", h::activate_pinned_launcher},
    {"release_pinned_launcher", h::release_pinned_launcher},
    {"paste_pinned_item", h::paste_pinned_item},
    {"paste_permission_needed", h::paste_permission_needed},
    {"open_accessibility_settings", h::open_accessibility_settings},
    {"create_snippet", h::create_snippet},
    {"update_snippet", h::update_snippet},
    {"delete_snippet", h::delete_snippet},
    {"set_item_pinned", h::set_item_pinned},
    {"delete_item", h::delete_item},
    {"clear_items", h::clear_items},
    {"count_items", h::count_items},
    {"get_snippet", h::get_snippet},
    {"open_annotate_window", h::open_annotate_window},
    {"hide_annotate_window", h::hide_annotate_window},
    {"get_annotate_source", h::get_annotate_source},
    {"commit_annotated_image", h::commit_annotated_image},
    {"copy_paste_annotated_image", h::copy_paste_annotated_image},
    {"save_annotated_png", h::save_annotated_png},
    {"open_settings_window", h::open_settings_window},
    {"hide_settings_window", h::hide_settings_window},
    {"get_settings", h::get_settings},
    {"get_system_locale", h::get_system_locale},
    {"get_autostart_status", h::get_autostart_status},
    {"preview_settings_save", h::preview_settings_save},
    {"save_settings", h::save_settings},
    {"reset_settings_to_defaults", h::reset_settings_to_defaults},
    {"begin_hotkey_capture", h::begin_hotkey_capture},
    {"end_hotkey_capture", h::end_hotkey_capture},
    {"run_msix_runtime_probe", h::run_msix_runtime_probe},
    {"run_paste_spike", h::run_paste_spike},
}};

constexpr auto kCommandNames = [] {
  std::array<std::string_view, kCommands.size()> out{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = kCommands[i].name;
  return out;
}();

// A name given twice would leave its second handler unreachable.
static_assert(first_repeated_name(kCommandNames) == kCommandNames.size(),
              "a command name is registered twice in the command table");

// Built on the first call; the initialisation of a function-local static is thread-safe, and the
// map is only read afterwards. It is never deleted, so it stays usable while other static objects
// are destroyed at exit.
const std::unordered_map<std::string_view, Handler>& command_index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, Handler>();
    for (const auto& entry : kCommands) map->emplace(entry.name, entry.handler);
    return map;
  }();
  return *index;
}

}  // namespace

// The answer when Call::state finds no entry of the wanted type. Like the argument rejections it
// is a bare JSON string.
Json Call::missing_state(std::string_view field) const {
  return Json("state not managed for field `" + std::string(field) + "` on command `" +
              std::string(name) + "`");
}

std::span<const std::string_view> command_names() { return kCommandNames; }

// An empty optional means only that the name is unknown. A command that ran and failed still gives
// a Reply, which then holds the error.
std::optional<Reply> dispatch_command(app::AppHandle& app, std::string_view name,
                                      const Json* payload) {
  const auto& index = command_index();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  // The name is taken from the index and not from the caller, so the Call and its ArgReader view
  // the table's literal instead of the caller's buffer.
  Call call{app, it->first, ArgReader(it->first, payload)};
  try {
    return it->second(call);
  } catch (const std::exception& e) {
    // A failure inside an operation ends that command only; RAII has
    // released its locks and the program goes on.
    std::fprintf(stderr, "Command %s failed: %s\n", std::string(name).c_str(), e.what());
    return std::unexpected(
        message_error("internal error in " + std::string(name) + ": " + e.what()));
  } catch (...) {
    // Reached when the thrown object does not derive from std::exception, so there is no text to
    // add to the answer.
    std::fprintf(stderr, "Command %s failed\n", std::string(name).c_str());
    return std::unexpected(message_error("internal error in " + std::string(name)));
  }
}

Reply handle_command(app::AppHandle& app, std::string_view name, const Json* payload) {
  // The reply is moved out as it is, whether it holds a result or an error; only an empty optional
  // falls through to the unknown-command rejection.
  if (auto reply = dispatch_command(app, name, payload)) return std::move(*reply);
  return std::unexpected(shell::unknown_command_error(std::string(name)));
}

namespace handlers {

// Shared by several table entries. It reads no arguments, so the answer depends only on the
// command's name, and a listed name gets this message instead of the unknown-command one.
Reply not_available(Call& call) {
  return std::unexpected(
      message_error("command " + std::string(call.name) + " is not available in this build"));
}

}  // namespace handlers
}  // namespace tavik::commands
