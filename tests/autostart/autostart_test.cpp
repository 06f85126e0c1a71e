/*
 * Checks how the wish to start at login is brought in line with what the system reports, first
 * with a scripted service and then with a real desktop entry file in a temporary directory.
 * Applying a wish reads the status, registers or unregisters only if needed, and reads the status
 * again to see whether it worked. The other tests cover the quoting of the Exec line and the
 * choice of the entry's path.
 */
#include "autostart/autostart.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace {

using namespace tavik::autostart;
using tavik::autostart::AutostartStatus;
namespace fs = std::filesystem;

// A login-item service whose status sequence and call results the test sets.
class ScriptedService : public LoginItemService {
 public:
  std::vector<LoginItemStatus> statuses;  // answered in turn, the last one repeats
  std::expected<void, std::string> result;
  std::vector<std::string> calls;
  LoginItemStatus status() override {
    // The list must not be empty, as front() needs an element. With {NotRegistered, Enabled} the
    // first call answers NotRegistered and each later one Enabled.
    LoginItemStatus s = statuses.front();
    if (statuses.size() > 1) statuses.erase(statuses.begin());
    return s;
  }
  std::expected<void, std::string> register_item() override {
    calls.push_back("register");
    return result;
  }
  std::expected<void, std::string> unregister_item() override {
    calls.push_back("unregister");
    return result;
  }
};

TEST(ApplyAutostart, RegistersOrUnregistersOnlyWhenNeededAndChecksTheOutcome) {
  using S = LoginItemStatus;
  struct Case {
    bool wish;
    std::vector<S> statuses;
    std::expected<void, std::string> result;
    AutostartStatus want;
    std::vector<std::string> calls;
  };
  // An entry waiting for approval counts as registered: with the wish on, nothing is called and
  // the user is reported as blocking it; with the wish off, it is unregistered. A wish for off is
  // content with NotFound at the start, but NotFound after an unregister call is reported as a
  // failure. An error from the call is passed on as it is.
  const Case cases[] = {
      {true, {S::RequiresApproval}, {}, AutostartStatus::blocked_by_user(), {}},
      {true, {S::Enabled}, {}, AutostartStatus::synced(true), {}},
      {true, {S::NotRegistered, S::Enabled}, {}, AutostartStatus::synced(true), {"register"}},
      {true,
       {S::NotFound, S::RequiresApproval},
       {},
       AutostartStatus::blocked_by_user(),
       {"register"}},
      {true,
       {S::NotRegistered, S::NotRegistered},
       {},
       AutostartStatus::failed("Login item did not reach the requested state (enabled=true, "
                               "status=NotRegistered)"),
       {"register"}},
      {true,
       {S::NotRegistered},
       std::unexpected("disk full"),
       AutostartStatus::failed("disk full"),
       {"register"}},
      {false, {S::NotFound}, {}, AutostartStatus::synced(false), {}},
      {false, {S::NotRegistered}, {}, AutostartStatus::synced(false), {}},
      {false, {S::Enabled, S::NotRegistered}, {}, AutostartStatus::synced(false), {"unregister"}},
      {false,
       {S::RequiresApproval, S::NotFound},
       {},
       AutostartStatus::failed("Login item did not reach the requested state (enabled=false, "
                               "status=NotFound)"),
       {"unregister"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    ScriptedService service;
    service.statuses = c.statuses;
    service.result = c.result;
    EXPECT_EQ(apply_autostart_status(service, c.wish), c.want) << "case " << i;
    EXPECT_EQ(service.calls, c.calls) << "case " << i;
    ++i;
  }
  // A number that stands for no known status is read as NotFound.
  EXPECT_EQ(login_item_status_from(7), S::NotFound);
  EXPECT_EQ(status_from_login_item(S::RequiresApproval), AutostartStatus::blocked_by_user());
  EXPECT_EQ(status_from_login_item(S::NotFound), AutostartStatus::synced(false));
}

TEST(ExecLine, QuotesAndEscapesEveryReservedCharacterAndSplitsBack) {
  const std::string nasty = "/opt/my apps/ta\"vik $HOME `x` 100%\\bin/tavik";
  auto quoted = exec_quote(nasty);
  ASSERT_TRUE(quoted);
  // Two layers of escaping add up: a quote, a dollar sign or a backtick gets two backslashes
  // before it, one backslash becomes four, and a percent sign is doubled.
  EXPECT_EQ(*quoted, "\"/opt/my apps/ta\\\\\"vik \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\bin/tavik\"");
  auto args = exec_split(*quoted);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, std::vector<std::string>{nasty});
  EXPECT_EQ(*exec_split("/usr/bin/tavik --flag"),
            (std::vector<std::string>{"/usr/bin/tavik", "--flag"}));
  // A newline would end the Exec line early, so such a path is refused and not escaped.
  EXPECT_FALSE(exec_quote("/tmp/a\nb"));
}

class XdgEntry : public ::testing::Test {
 protected:
  tavik::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
  // The folders above the entry do not exist yet, so switching autostart on has to create them.
  const fs::path entry_ = dir_ / "config" / "autostart" / "app.tavik.desktop";
};

TEST_F(XdgEntry, WritesAndRemovesTheEntryAndReadsItsState) {
  XdgAutostartEntry service(entry_, "/opt/ta vik/tavik");
  EXPECT_EQ(service.status(), LoginItemStatus::NotRegistered);
  EXPECT_EQ(apply_autostart_status(service, true), AutostartStatus::synced(true));
  ASSERT_TRUE(fs::exists(entry_));
  std::ifstream in(entry_);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/ta vik/tavik\"\n"), std::string::npos);
  // The entry is written under a temporary name first, and nothing of that may remain.
  EXPECT_FALSE(fs::exists(entry_.string() + ".tmp"));

  // The session switched it off: only the user can switch it back on.
  std::ofstream(entry_, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(service.status(), LoginItemStatus::RequiresApproval);
  EXPECT_EQ(apply_autostart_status(service, true), AutostartStatus::blocked_by_user());

  // Switching off works in the blocked state too, and removes the file together with the Hidden
  // line.
  EXPECT_EQ(apply_autostart_status(service, false), AutostartStatus::synced(false));
  EXPECT_FALSE(fs::exists(entry_));

  // An entry that starts another program is not ours.
  fs::create_directories(entry_.parent_path());
  std::ofstream(entry_) << "[Desktop Entry]\nExec=/usr/bin/other\n";
  EXPECT_EQ(service.status(), LoginItemStatus::NotFound);
}

TEST(AutostartPath, ConfigHomeOrHomeFallback) {
  EXPECT_EQ(*autostart_entry_path("/c", "/home/u"), "/c/autostart/app.tavik.desktop");
  EXPECT_EQ(*autostart_entry_path("", "/home/u"), "/home/u/.config/autostart/app.tavik.desktop");
  // A relative config home is not used, and without a home directory there is nothing to fall back
  // on.
  EXPECT_FALSE(autostart_entry_path("rel", ""));
}

}  // namespace
