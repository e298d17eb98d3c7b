// The assessment of a whole run: its items, each with what was measured,
// what it means, what to do and how sure the program is, and the overall
// state. Every text is kept as its Wording, told where reports are made.
#ifndef DIAG_CONCLUDE_H_
#define DIAG_CONCLUDE_H_

#include "diag/report.h"

namespace diag {

// Appends the assessment items to report.Conclusions and sets OverallState.
// An interrupted report opens with an item that says so, and no item speaks
// for what the interruption kept from being measured.
void Conclude(Report& report);

}  // namespace diag

#endif  // DIAG_CONCLUDE_H_
