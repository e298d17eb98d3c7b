// Reals as decimal text: the shortest digits that read back as the same
// double, in the layouts the formatter and the JSON report use, and fixed
// precision. None depends on the locale: the point is always '.'.
#ifndef DIAG_DECIMAL_H_
#define DIAG_DECIMAL_H_

#include <cstddef>
#include <string>

namespace diag {

// The shortest digits that read back as a finite x: x is
// (negative ? -1 : 1) x d.ddd x 10^exponent, with d.ddd the digits and a
// point after the first.
struct ShortestDigits {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
};
ShortestDigits ShortestDigitsOf(double x);

// Without an exponent: "0.00012", "1234.5", "1200".
std::string PlainDecimal(const ShortestDigits& d);

// d.ddde±X with at least |exponentDigits| exponent digits: "1.5e+07" with
// two, "1.5e+7" with one.
std::string ExponentDecimal(const ShortestDigits& d, size_t exponentDigits);

// The shortest decimal text that reads back as |x|: plain for decimal
// exponents -4..5, else d.ddde±XX. This is what %v prints for a real.
std::string ShortestReal(double x);

// |x| with |precision| decimals, the exact binary value rounded half to
// even; "NaN", "+Inf" or "-Inf" when it is not finite. What %.Nf prints.
std::string FixedReal(double x, int precision);

// |x| rounded to |n| decimals, an exact half of x*10^n going away from zero.
double Round(int n, double x);

}  // namespace diag

#endif  // DIAG_DECIMAL_H_
