// Reports holding arbitrary bytes through the JSON writer: the document must
// parse as JSON, and every text must come back as written, with each byte
// that is not valid UTF-8 replaced by U+FFFD. A non-finite number must make
// the writer fail with no document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "diag/json.h"

namespace {

// The text with every invalid UTF-8 byte replaced by U+FFFD.
std::string validUTF8(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The lead byte's high bits give the sequence length. A stray continuation byte such as 0x82,
    // or anything from 0xf8 up, gives 0 and is invalid.
    size_t len = c < 0x80         ? 1
                 : (c >> 5) == 6  ? 2
                 : (c >> 4) == 14 ? 3
                 : (c >> 3) == 30 ? 4
                                  : 0;
    // A sequence cut off by the end of the text fails here, which also keeps the loop below from
    // reading past the end.
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1   ? c
                  : len == 2 ? c & 0x1f
                  : len == 3 ? c & 0x0f
                             : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = s[i + k];
      ok = (d & 0xc0) == 0x80;
      // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
      cp = (cp << 6) | (d & 0x3f);
    }
    if (ok) {
      // Indexed by length, this is the smallest code point that needs that many bytes. It rejects
      // overlong forms: c0 80 decodes to 0, below 0x80. Surrogates and values above 0x10ffff are
      // refused as well.
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so the next is judged afresh: e2 82 41 becomes two U+FFFD and
      // then 'A'.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

// A strict little JSON reader that collects every member whose value is a
// string, by key, in document order.
struct Reader {
  // A reference, not a copy: the document must outlive the reader.
  const std::string& s;
  // The cursor shared by all the methods. Each one leaves it just past what it accepted; after a
  // failure its position means nothing, except that lit leaves it unmoved.
  size_t i = 0;
  // A multimap, because the same key can occur in several objects and no value may hide another.
  std::multimap<std::string, std::string> strings;

  void ws() {
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r'))
      ++i;
  }
  // Moves the cursor only on a full match, so value can try one word after another from the same
  // place. Near the end of the text compare sees a shorter piece and fails.
  bool lit(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  // Appends the code point as UTF-8. Three bytes are enough, since four hex digits reach at most
  // 0xffff: 0x20ac becomes e2 82 ac.
  static void put(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xc0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3f));
    } else {
      out += char(0xe0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3f));
      out += char(0x80 | (cp & 0x3f));
    }
  }
  // Reads a quoted string and appends its decoded form to the output, which callers pass in empty.
  // On success the cursor is past the closing quote.
  bool str(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size() && s[i] != '"') {
      unsigned char c = s[i];
      // JSON allows control characters inside a string only in escaped form.
      if (c < 0x20) return false;
      if (c != '\\') {
        // Bytes from 0x80 up are copied without a UTF-8 check; the comparison with validUTF8 at
        // the end judges them.
        out += s[i++];
        continue;
      }
      // A text that ends right after a backslash has no escape to read.
      if (++i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (i + 4 > s.size()) return false;
          uint32_t cp = std::stoul(s.substr(i, 4), nullptr, 16);
          if (cp >= 0xd800 && cp <= 0xdfff) return false;  // never written
          put(out, cp);
          i += 4;
          break;
        }
        default:
          return false;
      }
    }
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  bool num() {
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
      return false;
    // A leading zero stands alone, as JSON requires: of "012" only "0" is taken, and the caller
    // then fails on the '1'.
    if (s[i] == '0')
      ++i;
    else
      while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
        return false;
      while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i])))
        return false;
      while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    return i > start;
  }
  // Reads one value of any kind, calling itself for members and elements. The key is the name
  // under which a string found here is recorded.
  bool value(const std::string& key) {
    ws();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      ++i;
      ws();
      if (i < s.size() && s[i] == '}') {
        ++i;
        return true;
      }
      // A comma leads back to reading a key, so a trailing comma fails: str finds '}' where a
      // quote must be.
      for (;;) {
        ws();
        std::string k;
        if (!str(k)) return false;
        ws();
        if (i >= s.size() || s[i++] != ':') return false;
        if (!value(k)) return false;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      ++i;
      ws();
      if (i < s.size() && s[i] == ']') {
        ++i;
        return true;
      }
      for (;;) {
        // Elements inherit the array's key, so strings in a list are filed under the list's name.
        // After a trailing comma, ']' is no value and fails in num.
        if (!value(key)) return false;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          return true;
        }
        return false;
      }
    }
    if (c == '"') {
      std::string v;
      if (!str(v)) return false;
      strings.emplace(key, v);
      return true;
    }
    // The number comes last, so any character that starts no JSON value is rejected there.
    if (lit("true") || lit("false") || lit("null")) return true;
    return num();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  diag::Report r;
  r.Customer = in.ConsumeRandomLengthString(64);
  r.Machine = in.ConsumeRandomLengthString(32);
  r.DurationS = in.ConsumeFloatingPoint<double>();
  diag::Result res;
  res.IP = in.ConsumeRandomLengthString(16);
  res.Ping.AvgMs = in.ConsumeFloatingPoint<double>();
  res.Ping.TTLs = {in.ConsumeIntegral<int64_t>()};
  // The vector takes a copy, so res must be filled before this line, and it stays readable for the
  // checks below. The same holds for the hop and the path.
  r.Targets.push_back(res);
  diag::Path p;
  p.Label = in.ConsumeRandomLengthString(32);
  diag::Hop h;
  h.RDNS = in.ConsumeRandomLengthString(32);
  h.LossPct = in.ConsumeFloatingPoint<double>();
  p.Hops.push_back(h);
  if (in.ConsumeBool())
    p.Culprit = diag::Culprit{1, "", "", 0, in.ConsumeRandomLengthString(16)};
  r.Paths.push_back(p);

  // These are the three doubles filled from the input; the writer's expected outcome depends on
  // them.
  bool finite = std::isfinite(r.DurationS) && std::isfinite(res.Ping.AvgMs) &&
                std::isfinite(h.LossPct);
  diag::JSONDocument doc = diag::RenderJSON(r);
  if (!finite) {
    // Failure and bytes exclude each other: a refused report must not leave a partial document
    // behind.
    if (!doc.Failure || !doc.Bytes.empty()) std::abort();
    return 0;
  }
  if (doc.Failure || doc.Bytes.empty() || doc.Bytes.back() != '}') std::abort();

  Reader reader{doc.Bytes, 0, {}};
  if (!reader.value("")) std::abort();
  reader.ws();
  // Without this check, text after a complete first value would go unnoticed.
  if (reader.i != doc.Bytes.size()) std::abort();
  // One match among all values under the key is enough, since other objects may use the same key.
  // Reaching the end of the loop means the text was lost or altered. An empty text other than
  // "rdns" must still be present as an empty string.
  auto expect = [&](const std::string& key, const std::string& raw) {
    if (raw.empty() && (key == "rdns")) return;  // left out when empty
    auto range = reader.strings.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == validUTF8(raw)) return;
    }
    std::abort();
  };
  expect("customer", r.Customer);
  expect("machine", r.Machine);
  expect("rdns", h.RDNS);
  expect("label", p.Label);
  // Without a culprit there is no segment text to look for.
  if (p.Culprit) expect("segment", p.Culprit->Segment);
  return 0;
}
