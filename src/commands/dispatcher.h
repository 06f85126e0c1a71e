#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_state/app_handle.h"
#include "commands/args.h"
#include "commands/json.h"

namespace tavik::commands {

// One command call: the application handle, the command's name and its
// argument reader. Handlers read their inputs in their declared order and stop
// at the first that fails.
struct Call {
  app::AppHandle& app;
  std::string_view name;
  ArgReader args;

  // Shared state of type T; a missing entry is the bridge-level rejection
  // naming the input and the command.
  template <class T>
  std::expected<std::shared_ptr<T>, Json> state(std::string_view field) const {
    auto value = app.state().try_get<T>();
    if (!value) return std::unexpected(missing_state(field));
    return value;
  }

  Json missing_state(std::string_view field) const;
};

// The names of every command, in the order of the command table.
std::span<const std::string_view> command_names();

// The position of the first name that an earlier entry already took, or
// names.size() when every name is taken once. The command table is checked
// with it when the program is built.
constexpr std::size_t first_repeated_name(std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (names[j] == names[i]) return i;
  return names.size();
}

// Runs the command named `name` (matched exactly) when there is one and
// returns its answer; nullopt when the name is no command. `payload` null
// means the call carried raw bytes rather than JSON.
std::optional<Reply> dispatch_command(app::AppHandle& app, std::string_view name,
                                      const Json* payload);

// The handler the shell calls for every front-end command: dispatch_command,
// with the rejection of a name that is no command.
Reply handle_command(app::AppHandle& app, std::string_view name, const Json* payload);

}  // namespace tavik::commands
