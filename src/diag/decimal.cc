#include "diag/decimal.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace diag {

ShortestDigits ShortestDigitsOf(double x) {
  // The shortest round-trip digits come out as d.ddde±XX; the layouts start
  // from there.
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  const size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  ShortestDigits d;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), d.Exponent);
  if (sci[e + 1] == '-') d.Exponent = -d.Exponent;
  if (!mant.empty() && mant[0] == '-') {
    d.Negative = true;
    mant.remove_prefix(1);
  }
  for (char c : mant) {
    if (c != '.') d.Digits += c;
  }
  return d;
}

std::string PlainDecimal(const ShortestDigits& d) {
  const std::string sign = d.Negative ? "-" : "";
  if (d.Exponent < 0) {
    return sign + "0." +
           std::string(static_cast<size_t>(-d.Exponent - 1), '0') + d.Digits;
  }
  const size_t intLen = static_cast<size_t>(d.Exponent) + 1;
  if (d.Digits.size() <= intLen) {
    return sign + d.Digits + std::string(intLen - d.Digits.size(), '0');
  }
  return sign + d.Digits.substr(0, intLen) + "." + d.Digits.substr(intLen);
}

std::string ExponentDecimal(const ShortestDigits& d, size_t exponentDigits) {
  // A point only after a first digit that has company.
  std::string out = (d.Negative ? "-" : "") + d.Digits.substr(0, 1);
  if (d.Digits.size() > 1) out += "." + d.Digits.substr(1);
  out += d.Exponent < 0 ? "e-" : "e+";
  const std::string exponent =
      std::to_string(d.Exponent < 0 ? -d.Exponent : d.Exponent);
  if (exponent.size() < exponentDigits) {
    out.append(exponentDigits - exponent.size(), '0');
  }
  return out + exponent;
}

std::string ShortestReal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  const ShortestDigits d = ShortestDigitsOf(x);
  if (d.Exponent < -4 || d.Exponent > 5) return ExponentDecimal(d, 2);
  return PlainDecimal(d);
}

std::string FixedReal(double x, int precision) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  // to_chars rounds the exact binary value, ties to even, and ignores the
  // locale, so a Portuguese environment still gets a decimal point.
  std::string buf(static_cast<size_t>(precision) + 330, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                           std::chars_format::fixed, precision);
  buf.resize(res.ec == std::errc() ? res.ptr - buf.data() : 0);
  return buf;
}

double Round(int n, double x) {
  const double p = std::pow(10.0, n);
  // std::round decides on the exact value of x*p, rounds halves away from
  // zero, keeps the sign of a zero result and returns values that are
  // already whole (|y| >= 2^52, infinities, NaN) unchanged. Adding 0.5 and
  // taking the floor would turn 0.49999999999999994 into 1.
  return std::round(x * p) / p;
}

}  // namespace diag
