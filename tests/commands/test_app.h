#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app_state/app_handle.h"
#include "commands/dispatcher.h"
#include "shell/fake_shell.h"

namespace tavik::commands::testing {

// An application over the in-memory shell.
class TestApp : public app::AppHandle {
 public:
  TestApp() : app::AppHandle(fake) {}

  // Calls a command with a payload given as JSON text; answers the serialized
  // result, or "err:" and the serialized rejection.
  std::string call(std::string_view name, std::string_view payload = "{}") {
    const Json args = Json::parse(payload);
    auto reply = handle_command(*this, name, &args);
    return reply ? shell::expand_json_text(*reply).dump() : "err:" + reply.error().dump();
  }

  // The events broadcast so far, as (name, serialized payload).
  std::vector<std::pair<std::string, std::string>> events() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fake.emitted()) out.emplace_back(e.event, e.payload.dump());
    return out;
  }
  void clear_events() { fake.clear_emitted(); }

  shell::FakeShell fake;
};

}  // namespace tavik::commands::testing
