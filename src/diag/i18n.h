// The message catalogue: every customer-facing text in English, Portuguese
// and Spanish, looked up by key in the current language with a fallback to
// English, and formatted printf-style when arguments are given.
//
// The catalogue and currentLang are written before any task starts
// (start-up, SetLang in the front end, the self-test) and only read
// afterwards, so lookups take no lock. The language the environment asks
// for comes from locale_unix.h.
#ifndef DIAG_I18N_H_
#define DIAG_I18N_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "diag/format.h"

namespace diag {

// Language code -> key -> text.
using LanguageTable = std::map<std::string, std::string, std::less<>>;
using Catalogue = std::map<std::string, LanguageTable, std::less<>>;

// Built once at start-up; tests may replace it to prove the self-test's
// checks fail on a broken table.
extern Catalogue catalogue;
// The catalogue as shipped.
Catalogue BuildCatalogue();
// Every key, in catalogue order.
const std::vector<std::string>& CatalogueKeys();

extern std::string currentLang;  // what T uses; "en" initially

// The text of |key| in currentLang, else English, else empty. Unformatted.
std::string Lookup(std::string_view key);

// The text of |key|, formatted with |args| when at least one is given. With
// no arguments the text is returned as stored ("%%" stays two characters).
template <class... A>
std::string T(std::string_view key, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Lookup(key);
  } else {
    return Format(Lookup(key), std::vector<FmtArg>{FmtArg(args)...});
  }
}

// Makes |code| the current language when the catalogue has exactly that
// code, else English.
void SetLang(std::string_view code);

// For each language other than "en": the English keys it lacks or holds
// empty. A complete language has no entry.
std::map<std::string, std::vector<std::string>> MissingKeys();

// A record's label as shown: the text of |key| in currentLang when the
// catalogue has one, otherwise the fixed |label|.
std::string LabelText(const std::string& label, const std::string& key);

// The width, in characters, of the widest text of |key| in any language: a
// column that holds it lines up the same way whatever the language.
size_t WidestText(std::string_view key);

}  // namespace diag

#endif  // DIAG_I18N_H_
