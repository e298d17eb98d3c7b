// The codes a report's records hold, spelled as the JSON document and the
// support tools know them (English in every language), read back from that
// spelling, and told in the current language.
#ifndef DIAG_CODES_H_
#define DIAG_CODES_H_

#include <optional>
#include <string>
#include <string_view>

#include "diag/report.h"

namespace diag {

const char* LevelCode(Level level);                  // "WARNING"
const char* ConfidenceCode(Confidence c);            // "HIGH"
const char* StateCode(State state);                  // "DEGRADED"
const char* OutcomeCode(Outcome outcome);            // "TIMED_OUT"
const char* BigOutcomeCode(BigOutcome outcome);      // "PING_CANNOT"
const char* PingFaultCode(PingFault fault);          // "NOT_PERMITTED"
const char* BadReasonCode(BadReason reason);         // "CONTROL_LOSS"
const char* CaptureSkippedCode(CaptureSkipped why);  // "COOLDOWN"
const char* FindingTypeCode(FindingType type);       // "REAL_LOSS"

// The code spelled |code|, or none when it is no such code.
std::optional<Level> ParseLevel(std::string_view code);
std::optional<Confidence> ParseConfidence(std::string_view code);
std::optional<State> ParseState(std::string_view code);
std::optional<Outcome> ParseOutcome(std::string_view code);
std::optional<BigOutcome> ParseBigOutcome(std::string_view code);
std::optional<PingFault> ParsePingFault(std::string_view code);
std::optional<BadReason> ParseBadReason(std::string_view code);
std::optional<CaptureSkipped> ParseCaptureSkipped(std::string_view code);
std::optional<FindingType> ParseFindingType(std::string_view code);

// The words for a code in the current language: "ALERTA" for kWarning in
// Portuguese.
std::string LevelText(Level level);
std::string ConfidenceText(Confidence c);
std::string StateText(State state);
// Why big packets were not measured (empty for kMeasured).
std::string BigOutcomeText(BigOutcome outcome);

}  // namespace diag

#endif  // DIAG_CODES_H_
