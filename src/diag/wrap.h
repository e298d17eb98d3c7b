// Word wrapping of the sentences the reports, the watch's record and the
// console lay out in paragraphs.
#ifndef DIAG_WRAP_H_
#define DIAG_WRAP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace diag {

// Whether a number and the short unit after it ("8 s", "23 %", "28 s)")
// may stand on two lines.
enum class Units { kApart, kKept };

// |text| broken at Unicode white space into lines of at most |width| bytes,
// the first after |first| and the others after |rest| (heads included in
// the width), its words joined by single blanks. A word longer than a line
// stands alone on its own line; a text of no word gives the empty text. A
// head that does not end in a blank is parted from its first word by one.
std::string Hanging(std::string_view text, int64_t width,
                    std::string_view first, std::string_view rest,
                    Units units = Units::kKept);

// Every line after the same |indent|, a number free to part from its unit:
// the report's paragraphs.
std::string wrap(std::string_view text, int64_t width, std::string_view indent);

}  // namespace diag

#endif  // DIAG_WRAP_H_
