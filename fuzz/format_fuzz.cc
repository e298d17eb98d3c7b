// The printf-style formatter with arbitrary formats and arguments of every
// kind: it must terminate and never read outside its inputs. With only text
// arguments and a format free of '%', the format comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diag/format.h"
#include "diag/quote.h"
#include "diag/text.h"

// The front of the input becomes the format and the rest is drawn into typed arguments, so one
// byte string fixes both and a failing input replays exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string format = in.ConsumeRandomLengthString(256);
  std::vector<diag::FmtArg> args;
  // Each pass adds one argument, so the loop ends after eight at most, or sooner once the data
  // runs out.
  while (in.remaining_bytes() > 0 && args.size() < 8) {
    switch (in.ConsumeIntegralInRange(0, 8)) {
      case 0:
        args.emplace_back(in.ConsumeRandomLengthString(64));
        break;
      case 1:
        args.emplace_back(in.ConsumeIntegral<long long>());
        break;
      case 2:
        args.emplace_back(in.ConsumeFloatingPoint<double>());
        break;
      case 3:
        // Braced initializers are evaluated left to right, which keeps the order of the two draws
        // fixed.
        args.emplace_back(std::vector<int64_t>{in.ConsumeIntegral<int64_t>(),
                                               in.ConsumeIntegral<int64_t>()});
        break;
      case 4:
        args.emplace_back(
            std::vector<std::string>{in.ConsumeRandomLengthString(16)});
        break;
      case 5:
        args.emplace_back(diag::Error{diag::ErrorOp::kRecorded,
                                      in.ConsumeRandomLengthString(32)});
        break;
      case 6:
        args.emplace_back(diag::RecordRef{in.ConsumeBool(),
                                          {in.ConsumeRandomLengthString(8)}});
        break;
      case 7:
        // The value is not limited to valid code points: surrogates and numbers above 0x10FFFF get
        // through too.
        args.emplace_back(diag::Char{in.ConsumeIntegral<char32_t>()});
        break;
      default:
        args.emplace_back(in.ConsumeBool());
        break;
    }
  }
  std::string out = diag::Format(format, args);
  // Equality is demanded only with no arguments at all: "abc" alone must give "abc", but with an
  // argument left over the output is not compared.
  if (format.find('%') == std::string::npos && args.empty() && out != format)
    std::abort();
  diag::Quote(format);
  diag::CodePoints(format);
  return 0;
}
