// Whether lost echoes are evidence of loss or what chance gives on any line.
//
// A line that works normally still loses an echo now and then. One lost echo
// of 20 reads as 5 %, far above the 1 % that counts as loss, yet a quiet line
// that loses 0.5 % of its echoes gives that in one series of ten. So a series
// counts as lossy only when it lost at least 1 % of its echoes AND more of
// them than such a line would lose by chance once in 5000 series:
//
//   echoes sent    5-20   25-50   60-100   300   1000   3400 and more
//   lost needed       3       4        5     8     16   the 1 % alone
//
// Loss below that is "too little to call": not loss, and not "no loss"
// either. A series whose verdict one echo could change is measured again
// with more echoes before anything is said about it.
#ifndef DIAG_EVIDENCE_H_
#define DIAG_EVIDENCE_H_

#include <cstdint>

#include "diag/report.h"

namespace diag {

enum class LossEvidence {
  kNone,       // nothing lost (or nothing sent)
  kTooLittle,  // some echoes lost, no more than chance gives
  kLossy,      // more lost than chance gives, and at least 1 %
};

// The verdict on |lost| echoes of |sent|.
LossEvidence JudgeLoss(int64_t lost, int64_t sent);

// The verdict on a series' own echoes; a hop without data has none.
LossEvidence EvidenceOf(const Ping& p);
LossEvidence EvidenceOf(const Hop& h);

// True when the verdict on |lost| of |sent| could be chance's: some echoes
// were lost, not all, and one lost echo fewer would not be loss. Such a
// series is measured again with ConfirmationEchoes(sent) more echoes and
// judged on the whole sample.
bool NeedsConfirmation(int64_t lost, int64_t sent);
int64_t ConfirmationEchoes(int64_t sent);

// How many echoes must all be lost before that is more than chance on a
// line that loses |rate| of its echoes (never less than the quiet line's
// rate, and never fewer than the 3 the small series need): 3 on a clean
// line, 4 at 10 %, 6 at 20 %. A series in which any echo came back
// passed. Above 64 (a line that loses nearly everything) it gives 65.
int64_t EchoesBeyondChance(double rate);

// The probability that a line losing |rate| of its echoes at random loses
// |lost| or more of |sent|: the upper tail of the binomial distribution.
double ChanceOfLosing(int64_t lost, int64_t sent, double rate);

}  // namespace diag

#endif  // DIAG_EVIDENCE_H_
