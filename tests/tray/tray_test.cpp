/*
 * Checks the choice of language, the tray menu and its image, and the JSON form of the autostart
 * status. Locale lookups read a map instead of the process environment, and tray actions go to a
 * FakeShell that records them, so results do not depend on the machine. The menu tests tie the
 * parts together: a setting selects the language, the language selects the labels, and a chosen
 * item id leads to an event, a callback or an exit.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "shell/fake_shell.h"

namespace {

using tavik::config::LanguagePreference;
using tavik::i18n::Language;
using tavik::i18n::resolve_language;

TEST(ResolveLanguage, SettingThenSystemLocale) {
  struct Case {
    LanguagePreference pref;
    std::optional<std::string> locale;
    Language want;
  };
  // An explicit preference wins over any locale. With System, Chinese needs a sign of the
  // simplified script: "zh-CN" and "ZH-SG" qualify, but plain "zh" falls back to English, as do
  // the Taiwan and Hong Kong forms. "j" checks that a locale shorter than a language code is
  // handled.
  const Case cases[] = {
      {LanguagePreference::System, "ja-JP", Language::Japanese},
      {LanguagePreference::System, "zh-Hans-CN", Language::SimplifiedChinese},
      {LanguagePreference::System, "zh-CN", Language::SimplifiedChinese},
      {LanguagePreference::System, "ZH-SG", Language::SimplifiedChinese},
      {LanguagePreference::System, "zh-Hant-TW", Language::English},
      {LanguagePreference::System, "zh-TW", Language::English},
      {LanguagePreference::System, "zh", Language::English},
      {LanguagePreference::System, "zh-HK", Language::English},
      {LanguagePreference::System, "j", Language::English},
      {LanguagePreference::System, std::nullopt, Language::English},
      {LanguagePreference::Ja, "en-US", Language::Japanese},
      {LanguagePreference::ZhHans, std::nullopt, Language::SimplifiedChinese},
      {LanguagePreference::En, "ja-JP", Language::English},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_language(c.pref, c.locale), c.want) << c.locale.value_or("(none)");
}

TEST(SystemLocale, ReadsTheLocaleEnvironmentAsGettextDoes) {
  using Env = std::map<std::string, std::string>;
  // Returns nullopt for a name missing from the map, as for an unset variable. The inner lambda
  // refers to env, which lives until the lookup returns.
  auto locale = [](Env env) {
    return tavik::i18n::system_locale_from([&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(locale({{"LANG", "ja_JP.UTF-8"}}), "ja-JP");
  // LC_MESSAGES beats LANG, and LC_ALL does so in the next check. The encoding suffix is dropped
  // and the underscore becomes a hyphen.
  EXPECT_EQ(locale({{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}), "zh-CN");
  EXPECT_EQ(locale({{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "ja_JP"}}), "ja-JP");
  // LANGUAGE is a list in order of preference, and its first entry wins over LANG.
  EXPECT_EQ(locale({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_TW:en"}}), "zh-TW");
  // With the C locale the LANGUAGE list is ignored, so no locale is reported.
  EXPECT_EQ(locale({{"LANG", "C"}, {"LANGUAGE", "ja"}}), std::nullopt);
  EXPECT_EQ(locale({{"LANG", "C.UTF-8"}}), std::nullopt);
  EXPECT_EQ(locale({}), std::nullopt);
}

TEST(TrayMenu, ItemsInOrderWithLocalizedLabels) {
  auto ja = tavik::tray::tray_menu_model(Language::Japanese);
  ASSERT_EQ(ja.size(), 4u);
  EXPECT_EQ(ja[0], (tavik::shell::TrayMenuEntry{"tray-show-launcher", "tavikを表示"}));
  EXPECT_EQ(ja[1], (tavik::shell::TrayMenuEntry{"tray-open-settings", "設定"}));
  EXPECT_TRUE(ja[2].is_separator());
  EXPECT_EQ(ja[3], (tavik::shell::TrayMenuEntry{"tray-quit", "終了"}));
  auto zh = tavik::tray::tray_menu_model(Language::SimplifiedChinese);
  EXPECT_EQ(zh[0].label, "显示 tavik");
  EXPECT_EQ(zh[3].label, "退出");
  EXPECT_EQ(tavik::tray::tray_menu_model(Language::English)[0].label, "Show tavik");
}

TEST(TrayMenu, BundledImageDecodesAndBrokenDataGivesNone) {
  auto image = tavik::tray::decode_tray_image(tavik::tray::bundled_tray_png());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 44u);
  EXPECT_EQ(image->height, 36u);
  EXPECT_EQ(image->rgba.size(), 44u * 36u * 4u);
  // Forty bytes reach past the 8-byte PNG signature and the 25-byte header chunk, so the data
  // begins like a real image and then breaks off.
  std::vector<std::uint8_t> broken(tavik::tray::bundled_tray_png().begin(),
                                   tavik::tray::bundled_tray_png().begin() + 40);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tavik::tray::decode_tray_image(broken));
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
      "failed to decode bundled tray template: "));
}

TEST(TrayMenu, ItemsRequestTheLauncherOpenSettingsAndQuit) {
  tavik::shell::FakeShell shell;
  tavik::config::AppConfig settings;
  settings.language = LanguagePreference::ZhHans;
  int settings_opened = 0;
  // The callback only counts, so the test can see that the settings item runs it once.
  ASSERT_TRUE(tavik::tray::setup_tray(shell, settings, [&] { ++settings_opened; }));
  ASSERT_TRUE(shell.tray);
  EXPECT_EQ(shell.tray->id, "tavik-tray");
  EXPECT_EQ(shell.tray->tooltip, "tavik");
  EXPECT_EQ(shell.tray->width, 44u);
  // The label follows the configured language, not the locale of the machine running the test.
  EXPECT_EQ(shell.tray->menu[1].label, "设置");

  shell.choose_tray_item("tray-show-launcher");
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].event, "show-launcher-requested");
  // The dump is compared as text, so renaming or reordering the keys fails here. A tray request
  // carries no arguments or working directory.
  EXPECT_EQ(shell.emitted()[0].payload.dump(), R"({"trigger":"Tray","argv":[],"cwd":""})");
  shell.choose_tray_item("tray-open-settings");
  EXPECT_EQ(settings_opened, 1);
  shell.choose_tray_item("unknown");
  // Has to be checked before the quit item is chosen, because quitting records an exit code.
  EXPECT_FALSE(shell.exit_code());
  shell.choose_tray_item("tray-quit");
  EXPECT_EQ(shell.exit_code(), 0);

  // Changing the local settings does not touch the menu by itself; the refresh call rebuilds the
  // labels from them.
  settings.language = LanguagePreference::Ja;
  ASSERT_TRUE(tavik::tray::refresh_tray_menu(shell, settings));
  EXPECT_EQ(shell.tray->menu[3].label, "終了");
}

TEST(AutostartStatus, TransferForms) {
  using tavik::tray::AutostartStatus;
  // Each kind carries only its own extra field: enabled for synced, message for failed, and none
  // for blockedByUser.
  EXPECT_EQ(to_json(AutostartStatus::synced(true)).dump(), R"({"kind":"synced","enabled":true})");
  EXPECT_EQ(to_json(AutostartStatus::blocked_by_user()).dump(), R"({"kind":"blockedByUser"})");
  EXPECT_EQ(to_json(AutostartStatus::failed("x")).dump(), R"({"kind":"failed","message":"x"})");
}

}  // namespace
