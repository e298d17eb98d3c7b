#include "diag/i18n.h"

#include <algorithm>
#include <array>

#include "diag/text.h"

namespace diag {
namespace {

// One row per key: the key, then its English, Portuguese and Spanish texts.
// Keeping the three languages of a key on one row means a translation can
// never slip to the wrong key. Every text is printable ASCII.
struct Row {
  const char* key;
  const char* en;
  const char* pt;
  const char* es;
};

#include "diag/catalogue.inc"

}  // namespace

Catalogue BuildCatalogue() {
  Catalogue c;
  LanguageTable& en = c["en"];
  LanguageTable& pt = c["pt"];
  LanguageTable& es = c["es"];
  for (const Row& r : kRows) {
    en.emplace(r.key, r.en);
    pt.emplace(r.key, r.pt);
    es.emplace(r.key, r.es);
  }
  return c;
}

const std::vector<std::string>& CatalogueKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const Row& r : kRows) k.emplace_back(r.key);
    return k;
  }();
  return keys;
}

Catalogue catalogue = BuildCatalogue();
std::string currentLang = "en";

std::string Lookup(std::string_view key) {
  auto lang = catalogue.find(currentLang);
  if (lang != catalogue.end()) {
    auto it = lang->second.find(key);
    if (it != lang->second.end() && !it->second.empty()) return it->second;
  }
  auto en = catalogue.find("en");
  if (en != catalogue.end()) {
    auto it = en->second.find(key);
    if (it != en->second.end()) return it->second;
  }
  return "";
}

void SetLang(std::string_view code) {
  currentLang = catalogue.count(code) ? std::string(code) : "en";
}

std::map<std::string, std::vector<std::string>> MissingKeys() {
  std::map<std::string, std::vector<std::string>> missing;
  auto en = catalogue.find("en");
  if (en == catalogue.end()) return missing;
  for (const auto& [code, table] : catalogue) {
    if (code == "en") continue;
    for (const auto& [key, text] : en->second) {
      auto it = table.find(key);
      if (it == table.end() || it->second.empty()) missing[code].push_back(key);
    }
  }
  return missing;
}

std::string LabelText(const std::string& label, const std::string& key) {
  if (key.empty()) return label;
  std::string text = T(key);
  // A catalogue that lacks the key, or holds the key itself as its text,
  // has no translation to offer.
  if (text.empty() || text == key) return label;
  return text;
}

size_t WidestText(std::string_view key) {
  size_t widest = 0;
  for (const auto& [code, table] : catalogue) {
    if (const auto it = table.find(key); it != table.end()) {
      widest = std::max(widest, CodePoints(it->second));
    }
  }
  return widest;
}

}  // namespace diag
