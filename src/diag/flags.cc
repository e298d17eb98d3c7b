/*
 * Turns an argument list into option values, or into a finished message when help is asked for or
 * an argument is refused. ParseFlags seeds the value map with the defaults, then walks the
 * arguments from left to right, looks each name up in the definitions and overwrites its entry.
 * The first problem ends the walk, and the values read so far are not returned. Errors go through
 * FlagFailure, which puts the list from FlagUsage after the problem, so one the caller finds later
 * reads the same.
 */
#include "diag/flags.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "diag/format.h"
#include "diag/text.h"
#include "diag/wrap.h"

namespace diag {
namespace {

// The pointer leads into |defs| and holds only while that vector is unchanged. Names must match
// exactly, case included.
const FlagDef* findDef(const std::vector<FlagDef>& defs,
                       std::string_view name) {
  for (const FlagDef& d : defs) {
    if (d.Name == name) return &d;
  }
  return nullptr;
}

// Digits with an optional sign: a number that failed only by its size.
bool looksNumeric(std::string_view s) {
  // At most one sign is dropped: "+-1" is therefore not numeric, while "9223372036854775808" is
  // and gets the out-of-range message.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  // all_of is true for an empty range, so the test for emptiness keeps "" and a lone "-" from
  // passing as numbers.
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

std::string quoted(std::string_view s) {
  std::string q = "\"";
  q += s;
  q += "\"";
  return q;
}

}  // namespace

ParsedFlags FlagFailure(std::string_view program,
                        const std::vector<FlagDef>& defs,
                        const FlagWords& words, const std::string& problem) {
  ParsedFlags p;
  p.Outcome = ParseOutcome::kError;
  // A problem too long for a line wraps, its later lines indented; one that
  // fits keeps the value it quotes exactly as typed.
  const bool fits = CodePoints(problem) <= static_cast<size_t>(kTextWidth);
  p.Message = (fits ? problem : Hanging(problem, kTextWidth, "", "  ")) + "\n" +
              FlagUsage(program, defs, words);
  return p;
}

const FlagValue& ParsedFlags::Get(std::string_view name) const {
  // Static because Get returns a reference, which has to outlive the call.
  static const FlagValue kNone;
  auto it = Values.find(name);
  return it == Values.end() ? kNone : it->second;
}

bool ParseFlagBool(std::string_view text, bool* value) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      *value = true;
      return true;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      *value = false;
      return true;
    }
  }
  return false;
}

bool ParseFlagNumber(std::string_view text, int64_t* value) {
  // from_chars takes a leading '-' but not a '+'; "+" or "-" alone, blanks
  // and trailing junk are all refused because the whole text must be used.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    // Without this, "+-1" would lose its plus and from_chars would read -1.
    if (!digits.empty() && digits.front() == '-') return false;
  }
  int64_t v = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Overflow and missing digits set |ec|; "12x" sets no error but leaves |end| at the "x". |value|
  // stays untouched in each case.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  *value = v;
  return true;
}

std::string FlagUsage(std::string_view program,
                      const std::vector<FlagDef>& defs,
                      const FlagWords& words) {
  // Sorting pointers leaves the caller's order alone and copies no definition.
  std::vector<const FlagDef*> sorted;
  for (const FlagDef& d : defs) sorted.push_back(&d);
  std::sort(
      sorted.begin(), sorted.end(),
      [](const FlagDef* a, const FlagDef* b) { return a->Name < b->Name; });

  std::string out = Sprintf(words.Usage, program) + "\n";
  for (const FlagDef* d : sorted) {
    out += "  -" + d->Name;
    switch (d->Kind) {
      case FlagKind::kText:
        out += " " + (d->Value.empty() ? words.Text : d->Value);
        break;
      case FlagKind::kNumber:
        out += " " + words.Number;
        break;
      case FlagKind::kFlag:
        out += "  " + words.Flag;
        break;
    }
    std::string says = d->Description;
    if (!d->Default.empty()) says += " " + Sprintf(words.Default, d->Default);
    out += "\n" + Hanging(says, kTextWidth, "        ", "        ") + "\n";
  }
  return out;
}

ParsedFlags ParseFlags(std::string_view program,
                       const std::vector<FlagDef>& defs, const FlagWords& words,
                       const std::vector<std::string>& args) {
  auto failure = [&](const std::string& problem) {
    return FlagFailure(program, defs, words, problem);
  };
  ParsedFlags parsed;
  for (const FlagDef& d : defs) {
    FlagValue& v = parsed.Values[d.Name];
    v.Text = d.Default;
    // An empty default does not parse and leaves Number at its initial 0; On below stays false in
    // the same way.
    if (d.Kind == FlagKind::kNumber) ParseFlagNumber(d.Default, &v.Number);
    if (d.Kind == FlagKind::kFlag) ParseFlagBool(d.Default, &v.On);
  }

  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" and anything without a leading hyphen is the first
    // non-option argument: parsing ends there and it is kept in Rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t hyphens = 1;
    if (arg[1] == '-') {
      hyphens = 2;
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string_view body = std::string_view(arg).substr(hyphens);
    // With the hyphens cut off, "---packets" leaves "-packets" and "-=5" leaves "=5": neither
    // begins with a name.
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return failure(Sprintf(words.BadSyntax, arg));
    }
    // From here |i| is the next argument, which may be this option's value.
    ++i;

    std::string_view name = body;
    bool hasValue = false;
    std::string_view value;
    // Only the first "=" splits, so "-client=a=b" gives the value "a=b".
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }

    const FlagDef* def = findDef(defs, name);
    if (def == nullptr) {
      // Asked only after the lookup failed, so a defined "h" stays an ordinary option.
      if (name == "h" || name == "help") {
        ParsedFlags help;
        help.Outcome = ParseOutcome::kHelp;
        help.Message = FlagUsage(program, defs, words);
        return help;
      }
      return failure(Sprintf(words.Undefined, name));
    }

    // A repeated option writes to the same entry, so the last one wins.
    FlagValue& target = parsed.Values[def->Name];
    target.Given = true;
    if (def->Kind == FlagKind::kFlag) {
      bool on = true;
      if (hasValue && !ParseFlagBool(value, &on)) {
        return failure(Sprintf(words.NotBool, quoted(value), def->Name));
      }
      target.On = on;
      // The text is normalised: "-quick=T" stores "true".
      target.Text = on ? "true" : "false";
      continue;
    }

    // Any next argument is the value, even one that starts with a hyphen,
    // so "-client -x" names the customer "-x".
    if (!hasValue) {
      if (i >= args.size()) {
        return failure(Sprintf(words.NoValue, def->Name));
      }
      value = args[i++];
    }
    if (def->Kind == FlagKind::kNumber) {
      int64_t n = 0;
      if (!ParseFlagNumber(value, &n)) {
        return failure(
            Sprintf(looksNumeric(value) ? words.OutOfRange : words.NotNumber,
                    quoted(value), def->Name));
      }
      target.Number = n;
    }
    // Kept as typed: "+4" stays "+4" here while Number is 4.
    target.Text = std::string(value);
  }
  // |i| is the first argument not consumed; when all were, Rest is empty.
  parsed.Rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

}  // namespace diag
