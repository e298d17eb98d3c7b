/*
 * Builds trees of texts and values and walks them in two ways. Tell turns a tree into a string,
 * looking up each key only at that moment, so the language set at the call decides the result;
 * argOf calls back into Tell for texts nested as values. collectKeys walks the same tree but
 * gathers keys without looking anything up.
 */
#include "diag/wording.h"

#include <type_traits>

#include "diag/decimal.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/text.h"

namespace diag {
namespace {

// A value as the formatter takes it: numbers as themselves, texts and lists
// told first.
FmtArg argOf(const Wording& w) {
  // Numbers keep their type so that the catalogue text's own verb rounds them: 23.44 under %.1f
  // comes out as 23.4.
  return std::visit(
      [&w](const auto& v) -> FmtArg {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, double> ||
                      std::is_same_v<V, std::string>) {
          return FmtArg(v);
        } else {
          return FmtArg(Tell(w));
        }
      },
      w.V);
}

// A key goes in before those of its values, and a key met twice is listed twice.
void collectKeys(const Wording& w, std::vector<std::string>& out) {
  if (const auto* words = std::get_if<Words>(&w.V)) {
    out.push_back(words->Key);
    for (const Wording& a : words->Args) collectKeys(a, out);
  } else if (const auto* list = std::get_if<Listing>(&w.V)) {
    for (const Wording& a : list->Items) collectKeys(a, out);
  }
}

}  // namespace

Wording JoinWording(std::vector<Wording> items, std::string sep) {
  if (items.empty()) return std::string();
  return Listing{std::move(items), std::move(sep)};
}

Wording ListWording(std::vector<Wording> items) {
  // Each part is a Listing, told as text whatever its items are: a hop's
  // number fills a %s as well as an address does.
  if (items.size() < 2) return JoinWording(std::move(items), ", ");
  // The last item must be taken out before pop_back destroys its slot. With "a", "b", "c", the
  // text c.list.last gets "a, b" and "c".
  const Wording last = JoinWording({std::move(items.back())}, ", ");
  items.pop_back();
  return Say("c.list.last", JoinWording(std::move(items), ", "), last);
}

std::string Tell(const Wording& w) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return ShortestReal(v);
        } else if constexpr (std::is_same_v<V, std::vector<int64_t>>) {
          // A list of numbers in a sentence: "54 and 55".
          return Tell(ListWording(std::vector<Wording>(v.begin(), v.end())));
        } else if constexpr (std::is_same_v<V, Words>) {
          if (v.Args.empty()) return Lookup(v.Key);
          std::vector<FmtArg> args;
          args.reserve(v.Args.size());
          for (const Wording& a : v.Args) args.push_back(argOf(a));
          return Format(Lookup(v.Key), args);
        } else {
          // A kind of value added to Wording without a branch above stops the build here instead
          // of being told as a Listing.
          static_assert(std::is_same_v<V, Listing>);
          std::vector<std::string> parts;
          parts.reserve(v.Items.size());
          for (const Wording& item : v.Items) parts.push_back(Tell(item));
          return Join(parts, v.Sep);
        }
      },
      w.V);
}

std::vector<std::string> KeysOf(const Wording& w) {
  std::vector<std::string> out;
  collectKeys(w, out);
  return out;
}

}  // namespace diag
