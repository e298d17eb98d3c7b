// Word wrapping never loses, reorders or splits a word, and a line is longer
// than the width only when it carries a single word.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diag/wrap.h"

namespace {

// Words of |text| split at white space the way wrap sees it: wrapping the
// text at an unbounded width joins the same words with single spaces.
std::vector<std::string> splitWords(const std::string& text) {
  std::string joined = diag::wrap(text, INT64_MAX / 2, "");
  std::vector<std::string> words;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find(' ', i);
    if (j == std::string::npos) j = joined.size();
    words.push_back(joined.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int64_t width = in.ConsumeIntegralInRange<int64_t>(1, 120);
  std::string indent(in.ConsumeIntegralInRange<size_t>(0, 8), ' ');
  std::string text = in.ConsumeRemainingBytesAsString();

  std::vector<std::string> words = splitWords(text);
  std::string out = diag::wrap(text, width, indent);
  if (words.empty()) {
    if (!out.empty()) std::abort();
    return 0;
  }
  if (out.empty() || out.back() == '\n') std::abort();

  std::vector<std::string> seen;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.compare(0, indent.size(), indent) != 0) std::abort();
    std::string body = line.substr(indent.size());
    if (body.empty() || body.front() == ' ' || body.back() == ' ') std::abort();
    size_t count = 0;
    size_t i = 0;
    while (i <= body.size()) {
      size_t j = body.find(' ', i);
      if (j == std::string::npos) j = body.size();
      seen.push_back(body.substr(i, j - i));
      ++count;
      i = j + 1;
    }
    if (static_cast<int64_t>(line.size()) > width && count != 1) std::abort();
    start = end + 1;
  }
  if (seen != words) std::abort();
  return 0;
}
