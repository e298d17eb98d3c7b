#include "diag/diag.h"

#include <cmath>
#include <set>
#include <utility>

#include "diag/decimal.h"
#include "diag/i18n.h"
#include "diag/text.h"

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

bool keepInFileName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string Sanitize(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    // An invalid byte is one character of length 1, never a kept one.
    const Rune r = DecodeRune(s);
    if (r.valid && r.len == 1 && keepInFileName(s[0])) {
      out += s[0];
    } else {
      out += '_';
    }
    s.remove_prefix(r.len);
  }
  if (out.empty()) return "machine";
  return out;
}

}  // namespace diag
