// What stands for the end of a path where no hop with ping data is the
// target: the target's own series of the datacenter phase (witness.h), how
// it was measured, and the note that says what it answered, where the
// trace stopped short of the target or reached it at a hop without ping
// data of its own.
#ifndef DIAG_PATH_END_H_
#define DIAG_PATH_END_H_

#include "diag/report.h"

namespace diag {

// How the series that speaks for an address was measured: by its pings;
// by TCP handshakes because its pings were all lost (ping is dropped on the
// way); or by TCP handshakes because ping could not measure it at all (a
// fault of the measurement, not of the network).
enum class MeasuredBy { kPing, kTcp, kTcpPingFailed };

// How |series| (WitnessOf |r|, or none) was measured.
MeasuredBy MeasuredByOf(const Result& r, const Ping* series);

// What the target answered directly, |end| measured |by|, said of |path|:
// where its trace stopped (and at which hop), or that it reached the
// target at a hop without ping data; an empty text where the trace ended
// at the target's hop with data. |sentence|: the form that follows
// another sentence of an assessment item ("c." keys), else the path's own
// line.
Wording PathEndNote(const Path& path, const Ping& end, MeasuredBy by,
                    bool sentence);

}  // namespace diag

#endif  // DIAG_PATH_END_H_
