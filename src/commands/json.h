#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace tavik::commands {

// JSON as it crosses the bridge. Objects keep their insertion order: the key
// order of every transfer record is part of the contract with the front end.
using Json = nlohmann::ordered_json;

// The answer of one command: its result, or the exact value the calling
// script is rejected with.
using Reply = std::expected<Json, Json>;

// The error envelope of a failed operation: {"message": text}.
inline Json message_error(std::string text) {
  Json out = Json::object();
  out["message"] = std::move(text);
  return out;
}

}  // namespace tavik::commands
