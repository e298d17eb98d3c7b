// The printf-style formatter behind T and every fixed layout string.
//
// Supported verbs: %s %d %v %q %.1f %.0f %% and the width forms (%8s, %-16s,
// %-4d ...). Widths count code points, pad with spaces and never cut. A verb
// applied to an argument of the wrong kind, a missing argument or an extra
// argument is written in the %!verb(kind=value) / %!d(MISSING) / %!(EXTRA ...)
// style, so a broken catalogue text shows itself instead of crashing. Any
// byte string is accepted as a format; the flags "+", " ", "#" and "0" are
// read and ignored.
#ifndef DIAG_FORMAT_H_
#define DIAG_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "diag/error.h"

namespace diag {

// A reference to a record as %v shows it: "&{f1 f2 ...}" with each field
// already in its %v form, or "<nil>" when null.
struct RecordRef {
  bool Null = true;
  std::vector<std::string> Fields;
};

// One character for %q ('x').
struct Char {
  char32_t Code;
};

// One formatter argument. Constructible from every kind the system passes.
class FmtArg {
 public:
  using Value =
      std::variant<std::string, int64_t, double, std::vector<int64_t>,
                   std::vector<std::string>, Error, RecordRef, Char, bool>;
  FmtArg(std::string s) : v_(std::move(s)) {}
  FmtArg(std::string_view s) : v_(std::string(s)) {}
  FmtArg(const char* s) : v_(std::string(s)) {}
  FmtArg(int i) : v_(int64_t{i}) {}
  FmtArg(long i) : v_(int64_t{i}) {}
  FmtArg(long long i) : v_(int64_t{i}) {}
  // Sizes and counts; a value above the int64 range is not expected.
  FmtArg(unsigned i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(std::vector<int64_t> l) : v_(std::move(l)) {}
  FmtArg(std::vector<std::string> l) : v_(std::move(l)) {}
  FmtArg(Error e) : v_(std::move(e)) {}
  FmtArg(RecordRef r) : v_(std::move(r)) {}
  FmtArg(Char c) : v_(c) {}

  const Value& Get() const { return v_; }

 private:
  Value v_;
};

// Formats |format| with |args| in order.
std::string Format(std::string_view format, const std::vector<FmtArg>& args);

// The verbs of |format| in argument order ('d', 'f', 's', 'q', 'v' ...),
// "%%" left out: what kind of value each argument must be.
std::vector<char32_t> FormatVerbs(std::string_view format);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return Format(format, std::vector<FmtArg>{FmtArg(args)...});
}

}  // namespace diag

#endif  // DIAG_FORMAT_H_
