// The script bridge's routing, without the webview: a page's message
// {cmd, args} becomes an envelope {ok: value} or {err: value}, or a request for
// the native save dialog. Each webview has its own listener registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "shell/shell.h"

namespace tavik::shell {

class ListenerRegistry {
 public:
  struct Entry {
    std::uint64_t id;
    std::string event;
    Json handler;  // the page's callback number, passed back as given
  };
  std::uint64_t add(std::string event, Json handler);
  bool remove(std::uint64_t id);
  // Listeners of this event in registration order.
  std::vector<Entry> for_event(const std::string& event) const;
  // A new document starts with no listeners.
  void clear() { entries_.clear(); }

 private:
  std::uint64_t next_id_ = 1;
  std::vector<Entry> entries_;
};

struct SaveDialogRequest {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::optional<std::string> default_path;
  std::vector<Filter> filters;
};

// The paths the native save dialog answered during this run, each good for
// one write. Any thread.
class SaveDialogGrants {
 public:
  void grant(const std::string& path);
  // Takes the grant for `path`, exactly as the dialog answered it; false when
  // there is none left.
  bool take(const std::string& path);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> granted_;
};

// Reads the save dialog's {options: {defaultPath, filters}}; an error is the
// rejection envelope.
std::variant<Json, SaveDialogRequest> read_save_dialog_request(const std::string& cmd,
                                                               const Json& args);

// The folder the save dialog starts in: the default path's own folder when it
// names one (an absolute path), else the user's pictures folder when there is
// one and it exists, else the home folder.
std::filesystem::path save_dialog_folder(const SaveDialogRequest& request,
                                         const std::optional<std::filesystem::path>& pictures,
                                         const std::filesystem::path& home);

// Arrays of at least this many integers 0..255 arrive as binary values.
inline constexpr std::size_t kMinBinaryArrayLength = 1024;

// Parses one message text of the script bridge as JSON. Long arrays whose
// elements are all integers 0..255 (a page's image bytes) become binary values
// holding those bytes, read without a JSON value per element; everything else
// is what nlohmann's parser gives. Text that is no JSON gives a discarded
// value.
Json parse_message(std::string_view text);

Json ok_envelope(Json value);
Json err_envelope(Json value);

// Routes one message from the window with this label. A command goes to handler
// (which may be empty: then every command is unknown).
std::variant<Json, SaveDialogRequest> route_message(const Json& message, const std::string& window,
                                                    ListenerRegistry& listeners,
                                                    const CommandHandler& handler);

// The script that delivers one event to one listener of a page.
std::string event_script(const ListenerRegistry::Entry& listener, const Json& payload);

}  // namespace tavik::shell
