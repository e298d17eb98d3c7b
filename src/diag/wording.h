// Texts kept as their decisions (report.h's Wording): made where a verdict
// is reached, told in a language only where a report or a console line is
// made, so that one verdict can be told again in another language.
#ifndef DIAG_WORDING_H_
#define DIAG_WORDING_H_

#include <string>
#include <vector>

#include "diag/report.h"

namespace diag {

// The catalogue text |key| filled with |args|: what T(key, args...) would
// say, kept as data.
template <class... A>
Wording Say(std::string key, const A&... args) {
  return Words{std::move(key), std::vector<Wording>{Wording(args)...}};
}

// |items| told one after another with |sep| between them; an empty text
// when there is none.
Wording JoinWording(std::vector<Wording> items, std::string sep);

// |items| as a sentence lists them: "A", "A and B", "A, B and C", the last
// two joined by the catalogue's c.list.last; an empty text when there is
// none.
Wording ListWording(std::vector<Wording> items);

// The text in the current language, as T would have made it: a Words with
// no values is its catalogue text as stored ("%%" stays two characters).
std::string Tell(const Wording& w);

// The catalogue keys that |w| names, its values' included, in order.
std::vector<std::string> KeysOf(const Wording& w);

}  // namespace diag

#endif  // DIAG_WORDING_H_
