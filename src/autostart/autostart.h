// Start at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/
// app.tavik.desktop). The entry's state is read as one of four login-item
// statuses:
//   NotRegistered    no entry
//   Enabled          an entry that starts this program
//   RequiresApproval an entry of ours that the session has switched off
//                    (Hidden=true or X-GNOME-Autostart-enabled=false): only the
//                    user can turn it back on in the session's settings
//   NotFound         an entry that does not start this program (another or a
//                    removed executable) or cannot be read
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "autostart/autostart_status.h"

namespace tavik::autostart {

enum class LoginItemStatus { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };
// 0..2 as listed; every other value counts as NotFound.
LoginItemStatus login_item_status_from(int value);
std::string_view to_string(LoginItemStatus status);

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() = 0;
  virtual std::expected<void, std::string> register_item() = 0;
  virtual std::expected<void, std::string> unregister_item() = 0;
};

class XdgAutostartEntry : public LoginItemService {
 public:
  XdgAutostartEntry(std::filesystem::path entry_file, std::filesystem::path executable);
  LoginItemStatus status() override;
  std::expected<void, std::string> register_item() override;
  std::expected<void, std::string> unregister_item() override;

 private:
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// The entry for this user, or an error when neither XDG_CONFIG_HOME nor HOME is absolute.
std::expected<std::filesystem::path, std::string> autostart_entry_path(
    const std::string& xdg_config_home, const std::string& home);
// The service for this program (its own executable, the user's entry).
std::unique_ptr<LoginItemService> make_login_item_service();

// One argument of an Exec line, quoted and escaped as desktop entries require.
// Fails for characters an Exec line cannot carry (control characters).
std::expected<std::string, std::string> exec_quote(std::string_view argument);
// The arguments of an Exec value as the launcher would split them.
std::expected<std::vector<std::string>, std::string> exec_split(std::string_view exec_value);

// Registers or unregisters to match the wish and reports how far it got.
AutostartStatus apply_autostart_status(LoginItemService& service, bool enabled);
// The status the settings show for what the system reports: Enabled is on,
// RequiresApproval is on but blocked by the user, everything else off.
AutostartStatus status_from_login_item(LoginItemStatus status);

}  // namespace tavik::autostart
