// The records of one diagnostic run and the small operations several units
// share: display names, the "was it measured" test, table cells, ping
// statistics, rounding and file-name sanitising.
//
// Records are plain data copied by value. Field order is the order of the
// members in the JSON document.
#ifndef DIAG_DIAG_H_
#define DIAG_DIAG_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/format.h"

namespace diag {

// The program's name and version, as the console header, the usage list and
// the text report show them.
inline constexpr const char* kProgram = "hopwise-client";
inline constexpr const char* kVersion = "1.1";
inline constexpr const char* kCompany = "VANTARIUM";

// What a provider chooses when building the program. main() fills it in
// before anything else runs; everything else only reads it.
struct BuildSettings {
  // How customers reach support (an e-mail or a web address), shown after
  // the request to send the reports; empty shows nothing.
  std::string SupportContact;
  // Without -out the reports go into the working directory rather than the
  // executable's folder: an installed program lives in a system folder.
  bool ReportsInWorkingDir = false;
};
extern BuildSettings buildSettings;

// One address to measure, a row of the target tables.
struct Target {
  std::string IP;
  std::string Site;
  std::string Label;     // fixed English label
  std::string LabelKey;  // catalogue key of the translated label; never written
  bool Trace = false;    // traced in phase 3; never written

  // The display text: the translation of LabelKey when there is one,
  // otherwise Label.
  std::string Name() const;
};

struct Sample {
  int64_t Seq = 0;
  double RTT = 0;
  int64_t TTL = 0;
  bool OK = false;
};

struct Ping {
  std::string IP;
  int64_t Sent = 0;
  int64_t Received = 0;
  double LossPct = 0;
  double MinMs = 0;
  double AvgMs = 0;
  double MaxMs = 0;
  double JitterMs = 0;
  std::vector<int64_t> TTLs;
  bool TTLUnstable = false;
  std::string Error;
  std::vector<Sample> Samples;

  // True when at least one echo was sent: the one test of whether an
  // address was measured at all.
  bool Measured() const { return Sent > 0; }
};

// A target with its measurement; the target's fields are the result's own.
struct Result : Target {
  diag::Ping Ping;
};

struct Hop {
  int64_t Index = 0;
  std::string IP;
  std::string RDNS;
  bool RespondsICMP = false;
  double LossPct = 0;
  double AvgMs = 0;
  double JitterMs = 0;
  bool HasData = false;
  // Echoes sent to the hop and answered: whether its loss is more than
  // chance (evidence.h) depends on them, not on the percentage alone.
  int64_t Sent = 0;
  int64_t Received = 0;
};

struct Finding {
  int64_t Hop = 0;
  std::string IP;
  std::string Type;
  std::string Note;
  double Value = 0;
};

struct Culprit {
  int64_t Hop = 0;  // 0: the loss shows only at the target, past the trace
  std::string IP;
  std::string Previous;
  double LossPct = 0;
  std::string Segment;
  // For a loss past the trace: the last hop that answered the trace, after
  // which the loss begins.
  int64_t AfterHop = 0;
};

// %v of an optional culprit: &{Hop IP Previous LossPct Segment} or <nil>.
RecordRef CulpritRef(const std::optional<Culprit>& c);

struct Path {
  std::string Target;
  std::string Label;
  std::string Site;
  std::vector<diag::Hop> Hops;
  std::vector<diag::Finding> Findings;
  std::optional<diag::Culprit> Culprit;
  double LossAtDest = 0;
  bool ReachedDest = false;
  // The last hop with data is the traced address itself. When it is not,
  // the target's own ping of the datacenter phase stands for the path's end.
  bool TraceReachedTarget = false;
  std::string Error;
  // traceroute is missing or could not be started; never written.
  bool TracerUnavailable = false;
  // The run was interrupted before this path was finished; never written.
  bool Cut = false;
};

struct Conclusion {
  std::string Level;
  std::string Title;
  std::string Measured;
  std::string Means;
  std::string Action;
  std::string Confidence;
  std::string ConfidenceReason;
};

struct Report {
  std::string Version;
  std::string Language;
  std::string Customer;
  std::string Machine;
  std::string System;
  std::string StartUTC;
  std::string StartLocal;
  std::string LocalZone;
  double DurationS = 0;
  std::string Method;
  std::vector<Result> Control;
  std::vector<Result> Targets;
  std::vector<Path> Paths;
  std::vector<Conclusion> Conclusions;
  std::string OverallState;
  bool Interrupted = false;  // stopped before its end; written only when set
};

// A table cell: "-" when |ok| is false, else the value with one decimal
// followed directly by |unit| ("12.5ms", "0.0%").
std::string FmtF(bool ok, double value, std::string_view unit);

// Minimum, mean, maximum and population standard deviation.
struct Stats {
  double Min = 0, Mean = 0, Max = 0, Dev = 0;
};
Stats stats(const std::vector<double>& values);

// |x| rounded to |n| decimals, an exact half of x*10^n going away from zero.
double Round(int n, double x);

// The statistics record of one ping measurement.
Ping BuildPing(const std::string& ip, std::vector<Sample> samples);

// A text safe inside a file name: ASCII letters, digits and '-' are kept,
// every other character (an invalid UTF-8 byte counts as one) becomes '_'.
// Empty input gives "machine".
std::string Sanitize(std::string_view s);

}  // namespace diag

#endif  // DIAG_DIAG_H_
