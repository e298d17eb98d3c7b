// The words for why a measurement or a path has the data it has: its
// Outcome code, told where reports and console lines are made.
#ifndef DIAG_OUTCOME_TEXT_H_
#define DIAG_OUTCOME_TEXT_H_

#include <string>

#include "diag/report.h"

namespace diag {

// Why a measurement or a path has no data, in the current language, as the
// reports show it: the words for its Outcome, with what the command said
// where that helps; for a ping that got no reply, that it got none. Empty
// when there is nothing to say.
std::string PingErrorText(const Ping& p);
std::string PathErrorText(const Path& p);

// The same as Wordings, for texts that quote them; empty texts when there
// is nothing to say.
Wording PingErrorWording(const Ping& p);
Wording PathErrorWording(const Path& p);

}  // namespace diag

#endif  // DIAG_OUTCOME_TEXT_H_
