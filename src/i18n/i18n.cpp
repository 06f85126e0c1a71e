/*
 * Picks the interface language and the tray texts that go with it. An explicit preference wins;
 * otherwise a locale tag decides, which system_locale derives from the process environment through
 * system_locale_from. Whatever is not recognised as Japanese or Simplified Chinese ends as
 * English.
 */
#include "i18n/i18n.h"

#include <cstdlib>

namespace tavik::i18n {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "ja_JP.UTF-8" -> "ja-JP", "sr_RS@latin" -> "sr-RS".
std::string posix_to_tag(std::string_view locale) {
  // Without a '.' or '@' this is npos, and substr then keeps the whole name.
  auto end = locale.find_first_of(".@");
  std::string tag(locale.substr(0, end));
  for (auto& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

Language resolve_language(config::LanguagePreference preference,
                          const std::optional<std::string>& locale) {
  switch (preference) {
    case config::LanguagePreference::En:
      return Language::English;
    case config::LanguagePreference::Ja:
      return Language::Japanese;
    case config::LanguagePreference::ZhHans:
      return Language::SimplifiedChinese;
    case config::LanguagePreference::System:
      break;
  }
  if (!locale) return Language::English;
  // Lower-casing lets "zh-CN" and "zh-Hans-SG" match below. Plain "zh" and "zh-TW" match nothing
  // and give English.
  std::string l = ascii_lower(*locale);
  if (l.starts_with("ja")) return Language::Japanese;
  if (l == "zh-cn" || l == "zh-sg" || l.starts_with("zh-hans")) return Language::SimplifiedChinese;
  return Language::English;
}

std::optional<std::string> system_locale_from(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  // An empty variable counts as unset, so LC_ALL="" still lets LC_MESSAGES or LANG decide.
  auto set = [&](const char* name) -> std::optional<std::string> {
    auto v = getenv(name);
    if (v && v->empty()) return std::nullopt;
    return v;
  };
  std::optional<std::string> messages = set("LC_ALL");
  if (!messages) messages = set("LC_MESSAGES");
  if (!messages) messages = set("LANG");
  // Tested on the raw value, while the codeset is still there: "C.UTF-8" is caught by its "C."
  // prefix.
  if (!messages || *messages == "C" || *messages == "POSIX" || messages->starts_with("C."))
    return std::nullopt;
  // LANGUAGE lists preferences, first one first; it counts only outside the C locale.
  if (auto list = set("LANGUAGE")) {
    std::string_view first(*list);
    // "ja:en" gives "ja"; a list starting with ':' gives an empty entry, and the locale found
    // above is used instead.
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return posix_to_tag(first);
  }
  std::string tag = posix_to_tag(*messages);
  // A value such as ".UTF-8" has nothing before its codeset and leaves an empty tag.
  if (tag.empty()) return std::nullopt;
  return tag;
}

std::optional<std::string> system_locale() {
  return system_locale_from([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

const TrayLabels& tray_labels(Language language) {
  static const TrayLabels kLabels[] = {
      {"Show tavik", "Settings", "Quit"},
      {"tavikを表示", "設定", "終了"},
      {"显示 tavik", "设置", "退出"},
  };
  // The rows above must stay in the order of the Language values, which index them unchecked.
  return kLabels[static_cast<int>(language)];
}

}  // namespace tavik::i18n
