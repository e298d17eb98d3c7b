// The command-line option parser: options written with one or two hyphens,
// values given as the next argument or joined by "=", flags that take a
// value only after "=", parsing that stops at the first non-option argument
// or after "--".
//
// ParseFlags is a pure function of the definitions, the words and the
// arguments: it prints nothing and exits nothing, so the front end decides
// what to write where and in which language, and a fuzzer can drive it with
// any argument list.
#ifndef DIAG_FLAGS_H_
#define DIAG_FLAGS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

enum class FlagKind {
  kText,    // any text
  kNumber,  // a base-10 signed 64-bit whole number
  kFlag,    // on/off; no separate value, optionally "=true"/"=false"
};

struct FlagDef {
  std::string Name;  // without hyphens
  FlagKind Kind = FlagKind::kText;
  std::string Default;  // as text; empty means none shown ("" / 0 / off)
  std::string Description;
  // What a text option's value is, as -h shows it ("<file>"); empty: the
  // kind's own word.
  std::string Value = "";
};

// The words of the usage list and of the error messages, in the language
// they are shown in: printf-style texts, each with the arguments named.
struct FlagWords {
  std::string Usage;       // the first line; the program's name
  std::string Text;        // the kind of a text option, "<text>"
  std::string Number;      // the kind of a number option
  std::string Flag;        // the kind of an on/off option
  std::string Default;     // a non-empty default; the default
  std::string BadSyntax;   // the argument
  std::string Undefined;   // the option's name
  std::string NotBool;     // the value (quoted), the flag's name
  std::string NoValue;     // the option's name
  std::string OutOfRange;  // the value (quoted), the option's name
  std::string NotNumber;   // the value (quoted), the option's name
};

// One option's value after parsing (its default when it was not given).
struct FlagValue {
  std::string Text;
  int64_t Number = 0;
  bool On = false;
  bool Given = false;  // it was on the command line
};

enum class ParseOutcome {
  kOk,     // values are set
  kHelp,   // -h or -help was asked for: show message, exit 0
  kError,  // show message, exit 2
};

struct ParsedFlags {
  ParseOutcome Outcome = ParseOutcome::kOk;
  // kHelp: the usage list. kError: one line naming the problem, then the
  // usage list. Empty for kOk.
  std::string Message;
  std::map<std::string, FlagValue, std::less<>> Values;
  std::vector<std::string> Rest;  // the arguments after the options

  // The value of a defined option. Asking for an undefined one is a
  // programming fault and yields an empty value.
  const FlagValue& Get(std::string_view name) const;
  // The exit status the outcome calls for: 0, 0 or 2.
  int ExitStatus() const { return Outcome == ParseOutcome::kError ? 2 : 0; }
};

// The usage list: every option sorted by name with its kind, then its
// description and any non-empty default wrapped under an eight-space indent.
std::string FlagUsage(std::string_view program,
                      const std::vector<FlagDef>& defs, const FlagWords& words);

// Parses |args| (without the program name) against |defs|; its messages
// are made of |words|.
ParsedFlags ParseFlags(std::string_view program,
                       const std::vector<FlagDef>& defs, const FlagWords& words,
                       const std::vector<std::string>& args);

// An option error found after parsing (a value the parser took as text but
// the caller could not use): |problem| first (wrapped within 78 columns when
// it is longer), then the usage list, as the parser's own errors read.
ParsedFlags FlagFailure(std::string_view program,
                        const std::vector<FlagDef>& defs,
                        const FlagWords& words, const std::string& problem);

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
// Returns false when |text| is none of them.
bool ParseFlagBool(std::string_view text, bool* value);

// A base-10 signed 64-bit number with an optional sign: no blanks, no
// other base, no overflow. Returns false otherwise.
bool ParseFlagNumber(std::string_view text, int64_t* value);

}  // namespace diag

#endif  // DIAG_FLAGS_H_
