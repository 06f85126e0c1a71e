/*
 * Turns the start-at-login wish into a desktop entry file and reads that file back to tell how the
 * session treats it. make_login_item_service joins the entry's path with the running executable,
 * or returns a service whose register and unregister calls fail. apply_autostart_status reads the
 * status, makes at most one change and reads the status again. register_item writes the path
 * through exec_quote and status compares what exec_split recovers, so a change to one needs its
 * counterpart in the other. No status is cached.
 */
#include "autostart/autostart.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "manifest/manifest.h"

namespace tavik::autostart {

LoginItemStatus login_item_status_from(int value) {
  switch (value) {
    case 0:
      return LoginItemStatus::NotRegistered;
    case 1:
      return LoginItemStatus::Enabled;
    case 2:
      return LoginItemStatus::RequiresApproval;
    default:
      return LoginItemStatus::NotFound;
  }
}

std::string_view to_string(LoginItemStatus status) {
  switch (status) {
    case LoginItemStatus::NotRegistered:
      return "NotRegistered";
    case LoginItemStatus::Enabled:
      return "Enabled";
    case LoginItemStatus::RequiresApproval:
      return "RequiresApproval";
    case LoginItemStatus::NotFound:
      return "NotFound";
  }
  return "NotFound";
}

// Quoting comes first and the string escape after it, so a dollar sign ends up behind two
// backslashes: /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b". exec_split takes the two layers
// off in the opposite order.
std::expected<std::string, std::string> exec_quote(std::string_view argument) {
  // Quote the whole argument; inside quotes ", `, $ and \ take a backslash.
  std::string quoted = "\"";
  for (char c : argument) {
    auto u = static_cast<unsigned char>(c);
    // A newline would end the Exec line and let the rest of the path be read as another key. The
    // unsigned cast keeps UTF-8 bytes of 0x80 and above out of this test where char is signed.
    if (u < 0x20 || u == 0x7f) return std::unexpected("the path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign is "%%" (not a field code)
    quoted += c;
  }
  quoted += '"';
  // The Exec value is a string: its own escape rule doubles every backslash.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// One pass resolves the string escapes and a second splits at unquoted blanks. They stay separate
// because a backslash that the first pass yields is the one that protects a character in the
// second: \\$ becomes \$ and then $.
std::expected<std::vector<std::string>, std::string> exec_split(std::string_view exec_value) {
  // Undo the string escapes first.
  std::string s;
  for (std::size_t i = 0; i < exec_value.size(); ++i) {
    char c = exec_value[i];
    if (c == '\\' && i + 1 < exec_value.size()) {
      char n = exec_value[++i];
      switch (n) {
        case 's':
          s += ' ';
          break;
        case 'n':
          s += '\n';
          break;
        case 't':
          s += '\t';
          break;
        case 'r':
          s += '\r';
          break;
        case '\\':
          s += '\\';
          break;
        default:
          s += '\\';
          s += n;
          break;
      }
    } else {
      s += c;
    }
  }
  std::vector<std::string> args;
  std::string cur;
  // in_arg is kept apart from cur being empty so that a quoted empty argument counts: a "" b gives
  // three arguments, the middle one empty.
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        cur += '%';
        ++i;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = in_arg = true;
    } else if (c == ' ' || c == '\t') {
      if (in_arg) args.push_back(std::move(cur));
      cur.clear();
      in_arg = false;
    } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
      cur += '%';
      in_arg = true;
      ++i;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (quoted) return std::unexpected("unterminated quote");
  if (in_arg) args.push_back(std::move(cur));
  return args;
}

XdgAutostartEntry::XdgAutostartEntry(std::filesystem::path entry_file,
                                     std::filesystem::path executable)
    : entry_(std::move(entry_file)), executable_(std::move(executable)) {}

LoginItemStatus XdgAutostartEntry::status() {
  std::error_code ec;
  // The link itself is tested, not its target, so a dangling link goes on to the open below and
  // yields NotFound instead of NotRegistered.
  if (!std::filesystem::exists(std::filesystem::symlink_status(entry_, ec)))
    return LoginItemStatus::NotRegistered;
  std::ifstream in(entry_);
  if (!in) return LoginItemStatus::NotFound;
  std::string line, exec;
  bool in_main_group = false, switched_off = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      // Keys count under this one heading, so the Exec of an action group further down does not
      // replace the main one.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Exec") exec = value;
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false"))
      switched_off = true;
  }
  auto args = exec_split(exec);
  // This comes before the switched-off test, so a disabled entry for another executable is
  // NotFound, not RequiresApproval. The path must match byte for byte, while further arguments are
  // ignored. An entry with no Exec line splits into no arguments and ends here too.
  if (!args || args->empty() || (*args)[0] != executable_.native())
    return LoginItemStatus::NotFound;
  return switched_off ? LoginItemStatus::RequiresApproval : LoginItemStatus::Enabled;
}

// Replaces whatever entry exists, switch-off keys included, which is why apply_autostart_status
// stops at RequiresApproval before calling it. A path that cannot be quoted fails before the disk
// is touched.
std::expected<void, std::string> XdgAutostartEntry::register_item() {
  auto exec = exec_quote(executable_.native());
  if (!exec) return std::unexpected(exec.error());
  const auto& package = manifest::package();
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=" << package.product_name << "\n"
       << "Comment=" << package.description << "\n"
       << "Exec=" << *exec << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  std::error_code ec;
  std::filesystem::create_directories(entry_.parent_path(), ec);
  if (ec)
    return std::unexpected("cannot create " + entry_.parent_path().string() + ": " + ec.message());
  // Written whole under a temporary name, then moved over the entry.
  auto tmp = entry_;
  // The suffix is appended, so the temporary file sits beside the entry and the rename stays
  // within one directory.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text.str();
    // Buffered text may not be written until the flush, so a full disk shows up in the stream
    // state here, before the rename puts the file in place.
    out.flush();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      return std::unexpected("cannot write " + tmp.string());
    }
  }
  std::filesystem::rename(tmp, entry_, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return std::unexpected("cannot write " + entry_.string() + ": " + ec.message());
  }
  return {};
}

std::expected<void, std::string> XdgAutostartEntry::unregister_item() {
  std::error_code ec;
  // Removing a file that does not exist is no error, so a second call succeeds.
  std::filesystem::remove(entry_, ec);
  if (ec) return std::unexpected("cannot remove " + entry_.string() + ": " + ec.message());
  return {};
}

// A relative XDG_CONFIG_HOME is passed over as if unset. With it empty and HOME at /home/u, the
// entry lies in /home/u/.config/autostart.
std::expected<std::filesystem::path, std::string> autostart_entry_path(
    const std::string& xdg_config_home, const std::string& home) {
  std::filesystem::path base;
  if (!xdg_config_home.empty() && xdg_config_home.front() == '/') {
    base = xdg_config_home;
  } else if (!home.empty() && home.front() == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::unexpected("neither XDG_CONFIG_HOME nor HOME names an absolute directory");
  }
  return base / "autostart" / (std::string(manifest::package().identifier) + ".desktop");
}

namespace {

// Reports every call as failed, for a session without a configuration directory.
class UnavailableService : public LoginItemService {
 public:
  explicit UnavailableService(std::string why) : why_(std::move(why)) {}
  // With NotFound, apply_autostart_status reports switching off as done and switching on as failed
  // with why_.
  LoginItemStatus status() override { return LoginItemStatus::NotFound; }
  std::expected<void, std::string> register_item() override { return std::unexpected(why_); }
  std::expected<void, std::string> unregister_item() override { return std::unexpected(why_); }

 private:
  std::string why_;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::unique_ptr<LoginItemService> make_login_item_service() {
  auto entry = autostart_entry_path(env("XDG_CONFIG_HOME"), env("HOME"));
  if (!entry) return std::make_unique<UnavailableService>(entry.error());
  std::error_code ec;
  // The kernel's link names the running binary whatever the start command or working directory
  // was, and status compares this path with the entry.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::make_unique<UnavailableService>("cannot find the program's executable");
  return std::make_unique<XdgAutostartEntry>(*entry, exe);
}

AutostartStatus apply_autostart_status(LoginItemService& service, bool enabled) {
  using S = LoginItemStatus;
  S before = service.status();
  std::expected<void, std::string> call;
  if (enabled) {
    if (before == S::RequiresApproval) return AutostartStatus::blocked_by_user();
    if (before == S::Enabled) return AutostartStatus::synced(true);
    call = service.register_item();
  } else {
    // NotFound counts as off without a removal, so an entry that starts another executable stays
    // on disk.
    if (before == S::NotRegistered || before == S::NotFound) return AutostartStatus::synced(false);
    call = service.unregister_item();
  }
  if (!call) return AutostartStatus::failed(call.error());
  // The state is read again because a call that returned without error does not prove that the
  // entry reads back as wanted.
  S after = service.status();
  if (enabled && after == S::Enabled) return AutostartStatus::synced(true);
  if (enabled && after == S::RequiresApproval) return AutostartStatus::blocked_by_user();
  if (!enabled && after == S::NotRegistered) return AutostartStatus::synced(false);
  return AutostartStatus::failed(
      std::string("Login item did not reach the requested state (enabled=") +
      (enabled ? "true" : "false") + ", status=" + std::string(to_string(after)) + ")");
}

AutostartStatus status_from_login_item(LoginItemStatus status) {
  switch (status) {
    case LoginItemStatus::Enabled:
      return AutostartStatus::synced(true);
    case LoginItemStatus::RequiresApproval:
      return AutostartStatus::blocked_by_user();
    default:
      return AutostartStatus::synced(false);
  }
}

nlohmann::ordered_json to_json(const AutostartStatus& status) {
  using Kind = AutostartStatus::Kind;
  switch (status.kind) {
    case Kind::Synced:
      return {{"kind", "synced"}, {"enabled", status.enabled}};
    case Kind::NotPackaged:
      return {{"kind", "notPackaged"}};
    case Kind::BlockedByUser:
      return {{"kind", "blockedByUser"}};
    case Kind::BlockedByPolicy:
      return {{"kind", "blockedByPolicy"}};
    case Kind::Failed:
      return {{"kind", "failed"}, {"message", status.message}};
  }
  return nullptr;
}

}  // namespace tavik::autostart
