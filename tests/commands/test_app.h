#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "commands/dispatcher.h"

namespace tavik::commands::testing {

// An application handle that records the events it is asked to broadcast.
class TestApp : public app::AppHandle {
 public:
  app::StateRegistry& state() override { return state_; }
  void emit(std::string_view event, const Json& payload) override {
    events.emplace_back(std::string(event), payload.dump());
  }

  // Calls a command with a payload given as JSON text; answers the serialized
  // result, or "err:" and the serialized rejection.
  std::string call(std::string_view name, std::string_view payload = "{}") {
    const Json args = Json::parse(payload);
    auto reply = handle_command(*this, name, &args);
    return reply ? reply->dump() : "err:" + reply.error().dump();
  }

  std::vector<std::pair<std::string, std::string>> events;

 private:
  app::StateRegistry state_;
};

}  // namespace tavik::commands::testing
