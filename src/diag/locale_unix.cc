#include "diag/locale_unix.h"

#include <cstdlib>

#include "diag/text.h"

namespace diag {

std::string langFromLocale(std::string_view value) {
  if (value.size() < 2) return "en";
  // Only the first two letters count, and only ASCII letters can match.
  const std::string head = AsciiLower(std::string(value.substr(0, 2)));
  if (head == "pt") return "pt";
  if (head == "es") return "es";
  return "en";
}

std::string DetectLang() {
  // The first non-empty variable decides, even when it names C or POSIX.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return langFromLocale(v);
  }
  return "en";
}

std::string detectedLang = DetectLang();

}  // namespace diag
