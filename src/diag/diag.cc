#include "diag/diag.h"

#include <cmath>
#include <set>
#include <utility>

#include "diag/i18n.h"

namespace diag {

BuildSettings buildSettings;

std::string Target::Name() const {
  if (LabelKey.empty()) return Label;
  std::string text = T(LabelKey);
  // A catalogue that lacks the key, or holds the key itself as its text,
  // has no translation to offer.
  if (text.empty() || text == LabelKey) return Label;
  return text;
}

RecordRef CulpritRef(const std::optional<Culprit>& c) {
  if (!c) return {};
  return {false,
          {std::to_string(c->Hop), c->IP, c->Previous, ShortestReal(c->LossPct),
           c->Segment}};
}

std::string FmtF(bool ok, double value, std::string_view unit) {
  if (!ok) return "-";
  return Sprintf("%.1f%s", value, unit);
}

Stats stats(const std::vector<double>& values) {
  Stats s;
  if (values.empty()) return s;
  s.Min = s.Max = values.front();
  double sum = 0;
  for (double v : values) {
    sum += v;
    if (v < s.Min) s.Min = v;
    if (v > s.Max) s.Max = v;
  }
  const double n = static_cast<double>(values.size());
  s.Mean = sum / n;
  if (values.size() == 1) return s;
  double squares = 0;
  for (double v : values) squares += (v - s.Mean) * (v - s.Mean);
  s.Dev = std::sqrt(squares / n);
  return s;
}

double Round(int n, double x) {
  const double p = std::pow(10.0, n);
  // std::round decides on the exact value of x*p, rounds halves away from
  // zero, keeps the sign of a zero result and returns values that are
  // already whole (|y| >= 2^52, infinities, NaN) unchanged. Adding 0.5 and
  // taking the floor would turn 0.49999999999999994 into 1.
  return std::round(x * p) / p;
}

Ping BuildPing(const std::string& ip, std::vector<Sample> samples) {
  Ping p;
  p.IP = ip;
  p.Sent = static_cast<int64_t>(samples.size());
  std::vector<double> times;
  std::set<int64_t> ttls;
  for (const Sample& s : samples) {
    if (!s.OK) continue;
    ++p.Received;
    times.push_back(s.RTT);
    if (s.TTL > 0) ttls.insert(s.TTL);
  }
  if (p.Sent > 0) {
    p.LossPct = Round(1, static_cast<double>(p.Sent - p.Received) * 100 /
                             static_cast<double>(p.Sent));
  }
  const Stats st = stats(times);
  p.MinMs = Round(2, st.Min);
  p.AvgMs = Round(2, st.Mean);
  p.MaxMs = Round(2, st.Max);
  p.JitterMs = Round(2, st.Dev);
  p.TTLs.assign(ttls.begin(), ttls.end());
  p.TTLUnstable = p.TTLs.size() > 1;
  p.Samples = std::move(samples);
  return p;
}

namespace {

// Length of the valid UTF-8 sequence at the start of |s|, or 0 when the
// first byte does not begin one (a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, a cut-off sequence).
size_t validSequenceLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

bool keepInFileName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string Sanitize(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t n = validSequenceLength(s);
    if (n == 1 && keepInFileName(s[0])) {
      out += s[0];
    } else {
      out += '_';
    }
    s.remove_prefix(n == 0 ? 1 : n);
  }
  if (out.empty()) return "machine";
  return out;
}

}  // namespace diag
