// The language the environment asks for: the locale variables read once at
// start-up.
#ifndef DIAG_LOCALE_UNIX_H_
#define DIAG_LOCALE_UNIX_H_

#include <string>
#include <string_view>

namespace diag {

// DetectLang() at start-up; written only before any task starts (tests put
// their own in), read afterwards.
extern std::string detectedLang;

// Language from LC_ALL, LC_MESSAGES, LANG, LANGUAGE: the first non-empty
// one decides.
std::string DetectLang();
// "pt", "es" or "en" from the first two letters of a locale value.
std::string langFromLocale(std::string_view value);

}  // namespace diag

#endif  // DIAG_LOCALE_UNIX_H_
