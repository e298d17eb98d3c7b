// Word wrapping of the sentences the reports, the watch's record and the
// console lay out in paragraphs.
#ifndef DIAG_WRAP_H_
#define DIAG_WRAP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

// The width the reports, the watch's record, the console and -h wrap their
// sentences at, and the widest any of their lines may be: a page read in
// Notepad, a mail or an 80-column terminal breaks none of them.
inline constexpr int64_t kTextWidth = 78;
inline constexpr int64_t kPageWidth = 80;

// What ends a text cut short to fit its column.
inline constexpr char kCutMark = '~';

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

// |text| within |width| characters: whole when it fits, else as many of
// its characters as fit before kCutMark, so that a cut never passes for the
// whole name.
std::string Cut(std::string_view text, int64_t width);

// The lines of a table cell |width| characters wide that holds |text|: the
// text as it is when it fits, else its words wrapped, a word wider than the
// cell cut.
std::vector<std::string> CellLines(std::string_view text, int64_t width);

}  // namespace diag

#endif  // DIAG_WRAP_H_
