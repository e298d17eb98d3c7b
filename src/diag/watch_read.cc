/*
 * Turns the JSON record of a watch into a WatchRecord, or into the reason why it cannot be shown.
 * ReadWatchRecord settles the kind and the version first, then reads the single members, then runs
 * the reader's list methods over one shared walker and record. Their order matters: times need the
 * start and the seconds watched, bins and moments need the targets, and a moment's capture index
 * can be checked only once the captures are in. A fault is kept in the walker's failure, and the
 * record is handed out only if there is none at the end.
 */
#include "diag/watch_read.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diag/codes.h"
#include "diag/product.h"
#include "diag/report_read.h"
#include "diag/start_stamps.h"

namespace diag {
namespace {

constexpr int64_t kMaxEchoesPerMinute = 6000;
// 6000 echoes in each of 14 * 1440 = 20160 minutes make 120,960,000, the ceiling for any one count
// of a moment.
constexpr int64_t kMaxEchoes = kMaxEchoesPerMinute * kMaxWatchMinutes;
// Ten million milliseconds, that is 10,000 seconds, bounds every round trip read here.
constexpr double kMaxMs = 1e7;
constexpr int64_t kMaxSeconds = kMaxWatchMinutes * 60;

// The record's own reading: every time is a second of the watch, counted
// from its start.
class WatchReader {
 public:
  // Both are shared by all the methods below: each adds to r and reports a fault through w. After
  // a fault a method returns a filler such as 0 or an empty list, so w.failure must be tested
  // before a returned value is relied on.
  DocumentWalker w;
  WatchRecord r;

  // "2025-03-14 12:26:53 UTC" as seconds since the watch began, no later
  // than |last|.
  int64_t second(const Json& o, const std::string& path, const char* key,
                 int64_t last) {
    const std::string text = w.text(o, path, key);
    if (w.failure) return 0;
    const std::optional<std::time_t> when = ParseUTCStamp(text);
    // A text that does not parse becomes -1, so the one range check below refuses it along with
    // times before the start. With a start of 12:00:00, 12:26:53 gives 26 * 60 + 53 = 1613.
    // r.Start must be set before any call.
    const int64_t s = when ? *when - r.Start : -1;
    if (s < 0 || s > last) {
      w.fail(Say("show.bad.range", DocumentWalker::at(path, key)));
      return 0;
    }
    return s;
  }

  // The member at |what| does not agree with the one at |against|.
  void contradicts(const std::string& what, const std::string& against) {
    w.fail(Say("show.bad.contra", what, against));
  }

  // The target named by its address, or none for null (the control group
  // together, or no address).
  std::optional<size_t> target(const Json& o, const std::string& path) {
    const Json* v = w.member(o, path, "target");
    if (!v || v->is_null()) return std::nullopt;
    const std::string ip = ReadAddress(w, o, path, "target");
    // The result is a place in r.Targets, so targets() must have run before this.
    for (size_t t = 0; t < r.Targets.size(); ++t) {
      if (r.Targets[t].IP == ip) return t;
    }
    // An address that is not among the targets is a fault and not "none", because none already
    // stands for the control group or for no address.
    w.fail(Say("show.bad.range", DocumentWalker::at(path, "target")));
    return std::nullopt;
  }

  EchoCount count(const Json& o, const std::string& path) {
    EchoCount c;
    c.Sent = w.whole(o, path, "sent", 0, kMaxEchoes);
    // The bound is the |sent| just read, so a count can never have lost more than it sent: with
    // 240 sent, 241 lost is out of range.
    c.Lost = w.whole(o, path, "lost", 0, c.Sent);
    // The percentage is checked but not kept; Sent and Lost already hold what it is made from.
    w.number(o, path, "loss_pct", 0, 100);
    c.Slow = w.whole(o, path, "slow", 0, c.Sent);
    return c;
  }

  // One list of numbers per minute; |nullable| lists have null for a
  // minute without an answer.
  std::vector<double> perMinute(const Json& o, const std::string& path,
                                const char* key, int64_t minutes, double hi,
                                bool whole) {
    std::vector<double> out;
    const Json* list = w.list(o, path, key, false);
    if (!list) return out;
    const std::string at = DocumentWalker::at(path, key);
    // The length is settled before any item is read. Callers index the four lists of a target side
    // by side, and this is what makes them equally long.
    if (static_cast<int64_t>(list->size()) != minutes) {
      w.fail(Say("show.bad.range", at));
      return out;
    }
    out.reserve(list->size());
    w.each(list, at, [&](const Json& v, const std::string& item, size_t) {
      if (whole) {
        out.push_back(static_cast<double>(
            w.wholeOf(v, item, 0, static_cast<int64_t>(hi))));
      } else if (v.is_null()) {
        // No real value can be negative, since the range starts at 0, so -1 is free to mark the
        // missing answer. Callers test for >= 0.
        out.push_back(-1);  // no answer that minute
      } else if (!v.is_number()) {
        w.failType(item, "number");
      } else if (const double x = v.get<double>(); !(x >= 0 && x <= hi)) {
        w.fail(Say("show.bad.range", item));
      } else {
        out.push_back(DocumentWalker::plainZero(x));
      }
    });
    // An item refused above adds nothing, so after a fault this list may be shorter than
    // |minutes|. Callers must test w.failure before they index it.
    return out;
  }

  void targets(const Json& root, int64_t minutes) {
    const Json* list = w.list(root, "", "targets", false);
    if (!list) return;
    if (static_cast<int64_t>(list->size()) > kMaxWatchTargets) {
      return w.fail(Say("show.bad.range", std::string("targets")));
    }
    w.eachObject(
        list, "targets", [&](const Json& o, const std::string& path, size_t) {
          Target t;
          t.IP = ReadAddress(w, o, path, "ip");
          t.Site = w.text(o, path, "site");
          t.Label = w.text(o, path, "label");
          t.LabelKey = LabelKeyOf(t.Label);
          const auto sent =
              perMinute(o, path, "sent", minutes, kMaxEchoesPerMinute, true);
          const auto lost =
              perMinute(o, path, "lost", minutes, kMaxEchoesPerMinute, true);
          const auto median =
              perMinute(o, path, "median_ms", minutes, kMaxMs, false);
          const auto highest =
              perMinute(o, path, "max_ms", minutes, kMaxMs, false);
          if (w.failure) return;
          // Made only now, when no fault is known and all four lists are sure to have |minutes|
          // items.
          std::vector<WatchMinute> ms(static_cast<size_t>(minutes));
          for (size_t m = 0; m < ms.size(); ++m) {
            ms[m].Sent = static_cast<int64_t>(sent[m]);
            ms[m].Lost = static_cast<int64_t>(lost[m]);
            // A minute counts as answered when at least one echo came back, and it must then have
            // both round trips. With 60 sent and 2 lost, a null median is refused; with 60 sent
            // and 60 lost, null is what belongs there.
            const bool answered = ms[m].Sent > ms[m].Lost;
            if (ms[m].Lost > ms[m].Sent ||
                answered != (median[m] >= 0 && highest[m] >= 0)) {
              return w.fail(Say("show.bad.range", path));
            }
            if (answered) {
              ms[m].MedianMs = median[m];
              ms[m].MaxMs = highest[m];
            }
          }
          // The two lists grow together, so r.Minutes[i] always belongs to r.Targets[i].
          // fineBins() leans on this pairing.
          r.Targets.push_back(std::move(t));
          r.Minutes.push_back(std::move(ms));
        });
  }

  // One target's spans of a watch (its fine bins), |count| of them, from
  // the lists of |o|.
  std::vector<WatchMinute> spans(const Json& o, const std::string& path,
                                 int64_t count) {
    // A bin is shorter than a minute (bin_s is at most 59), so the bound for a minute's echoes
    // serves for a bin too.
    const auto sent =
        perMinute(o, path, "sent", count, kMaxEchoesPerMinute, true);
    const auto lost =
        perMinute(o, path, "lost", count, kMaxEchoesPerMinute, true);
    const auto median = perMinute(o, path, "median_ms", count, kMaxMs, false);
    const auto highest = perMinute(o, path, "max_ms", count, kMaxMs, false);
    std::vector<WatchMinute> out;
    if (w.failure) return out;
    out.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].Sent = static_cast<int64_t>(sent[i]);
      out[i].Lost = static_cast<int64_t>(lost[i]);
      // The same rule as for a minute in targets(): an answer calls for both round trips.
      const bool answered = out[i].Sent > out[i].Lost;
      if (out[i].Lost > out[i].Sent ||
          answered != (median[i] >= 0 && highest[i] >= 0)) {
        w.fail(Say("show.bad.range", path));
        return {};
      }
      if (answered) {
        out[i].MedianMs = median[i];
        out[i].MaxMs = highest[i];
      }
    }
    return out;
  }

  // A watch short enough keeps bins of bin_s seconds beside its minutes,
  // covering every bin begun within watched_s (and at most the one that
  // began as the record was written), each target's echoes the same as in
  // its minutes; a record without them has minutes only.
  void fineBins(const Json& root) {
    if (w.failure || !w.member(root, "", "bin_s", false)) return;
    const int64_t binS = w.whole(root, "", "bin_s", 1, 59);
    const int64_t count = w.whole(root, "", "bins", 0, kMaxWatchMinutes);
    const Json* list = w.list(root, "", "targets", false);
    if (!list || w.failure) return;
    // Rounded up, so a bin only partly watched counts as begun: 100 seconds in bins of 30 give
    // (100 + 29) / 30 = 4, and 4 or 5 bins are accepted.
    const int64_t begun = (r.WatchedS + binS - 1) / binS;
    if (count < begun || count > begun + 1) {
      return contradicts("bins", "watched_s");
    }
    r.BinS = binS;
    // Walks the targets list a second time; its item i is the target whose minutes targets() put
    // in r.Minutes[i].
    for (size_t i = 0; i < list->size() && !w.failure; ++i) {
      const std::string path = DocumentWalker::index("targets", i);
      const Json* o = w.object((*list)[i], path, "bins");
      if (!o) return;
      r.Bins.push_back(spans(*o, path + ".bins", count));
      if (w.failure || i >= r.Minutes.size()) return;
      EchoCount inBins, inMinutes;
      // Only the sums over the whole watch are compared. Bins need not line up with minutes, as 60
      // is not a multiple of every bin_s, so there is no comparison minute by minute.
      for (const WatchMinute& b : r.Bins.back()) inBins.Add({b.Sent, b.Lost});
      for (const WatchMinute& m : r.Minutes[i]) inMinutes.Add({m.Sent, m.Lost});
      if (inBins.Sent != inMinutes.Sent || inBins.Lost != inMinutes.Lost) {
        return contradicts(path + ".bins", path);
      }
    }
  }

  MomentTrigger trigger(const Json& m, const std::string& at) {
    MomentTrigger t;
    const Json* o = w.object(m, at, "trigger");
    if (!o) return t;
    const std::string path = at + ".trigger";
    // The fallback only fills the field: a reason that does not parse is a fault, and the record
    // is then thrown away.
    t.Reason =
        w.code(*o, path, "reason", ParseBadReason).value_or(BadReason::kLoss);
    t.Target = target(*o, path);
    if (const Json* site = w.member(*o, path, "site");
        site && !site->is_null()) {
      t.Site = w.text(*o, path, "site");
    }
    t.Echoes = count(*o, path);
    t.SpanS = w.whole(*o, path, "span_s", 0, kMaxSeconds);
    return t;
  }

  MomentPart part(const Json& o, const std::string& path) {
    MomentPart p;
    p.Target = target(o, path);
    // Checked to be text but not kept, since the part is tied to its target by address. The same
    // goes for the worst span's span_s below.
    w.text(o, path, "site");
    p.Echoes = count(o, path);
    // count() does not read a highest round trip, so it is added here, for the part as a whole.
    p.Echoes.MaxMs = w.number(o, path, "max_ms", 0, kMaxMs);
    if (const Json* worst = w.object(o, path, "worst")) {
      const std::string at = path + ".worst";
      p.WorstStartS = second(*worst, at, "start_utc", r.WatchedS);
      w.whole(*worst, at, "span_s", 0, kMaxSeconds);
      p.Worst = count(*worst, at);
    }
    return p;
  }

  void moments(const Json& root) {
    const Json* list = w.list(root, "", "bad_moments", false);
    if (!list) return;
    if (static_cast<int64_t>(list->size()) > kMaxWatchMoments) {
      return w.fail(Say("show.bad.range", std::string("bad_moments")));
    }
    w.eachObject(
        list, "bad_moments",
        [&](const Json& o, const std::string& path, size_t) {
          BadMoment m;
          // Each time is held to the seconds watched on its own; how the times agree with each
          // other is checked further down.
          m.StartS = second(o, path, "start_utc", r.WatchedS);
          const int64_t end = second(o, path, "end_utc", r.WatchedS);
          m.EndS = end;
          const int64_t duration =
              w.whole(o, path, "duration_s", 0, kMaxSeconds);
          m.CutByEnd = w.flag(o, path, "ongoing");
          m.NoticedS = second(o, path, "noticed_utc", r.WatchedS);
          if (const Json* b =
                  w.member(o, path, "bad_at_least_until_utc", false);
              b && !b->is_null()) {
            m.BadUntilS = second(o, path, "bad_at_least_until_utc", r.WatchedS);
          }
          // A moment is noticed once it has begun, but it may end before: the
          // watch weighs a batch of echoes whole, and notices at its end. One
          // still going on lasts to the latest writing. One whose end fell
          // while the watch did not ping was bad from its notice at least
          // until then.
          const auto of = [&path](const char* key) {
            return DocumentWalker::at(path, key);
          };
          // A time that failed reads as 0, and comparing it would report a contradiction in place
          // of the real fault.
          if (w.failure) return;
          if (end < m.StartS)
            return contradicts(of("end_utc"), of("start_utc"));
          // The duration is not stored, only compared: from second 18004 to 18060 it must be 56.
          if (duration != end - m.StartS) {
            return contradicts(of("duration_s"), of("end_utc"));
          }
          if (m.NoticedS < m.StartS) {
            return contradicts(of("noticed_utc"), of("start_utc"));
          }
          if (m.CutByEnd && end != r.WatchedS) {
            return contradicts(of("end_utc"), "watched_s");
          }
          if (m.BadUntilS &&
              (*m.BadUntilS < m.NoticedS || *m.BadUntilS > end)) {
            return contradicts(of("bad_at_least_until_utc"), of("end_utc"));
          }
          m.Trigger = trigger(o, path);
          if (const Json* parts = w.list(o, path, "parts", false)) {
            // At most one part for each target, and one more for the control group, which has no
            // target.
            if (parts->size() > r.Targets.size() + 1) {
              return w.fail(Say("show.bad.range", path + ".parts"));
            }
            w.eachObject(parts, path + ".parts",
                         [&](const Json& e, const std::string& at, size_t) {
                           m.Parts.push_back(part(e, at));
                         });
          }
          if (const Json* c = w.member(o, path, "capture");
              c && !c->is_null()) {
            // Only bounded here, because the captures are not read yet. captures() checks it
            // against their real number.
            m.Capture = static_cast<size_t>(
                w.wholeOf(*c, path + ".capture", 0, kMostCapturesRead - 1));
          }
          if (const Json* n = w.member(o, path, "not_captured");
              n && !n->is_null()) {
            m.NoCapture = w.code(o, path, "not_captured", ParseCaptureSkipped);
          }
          r.Moments.push_back(std::move(m));
        });
  }

  void captures(const Json& root) {
    const Json* list = w.list(root, "", "captures", false);
    if (!list) return;
    if (static_cast<int64_t>(list->size()) > kMostCapturesRead) {
      return w.fail(Say("show.bad.range", std::string("captures")));
    }
    w.eachObject(
        list, "captures", [&](const Json& o, const std::string& path, size_t) {
          WatchCapture c;
          c.AtS = second(o, path, "time_utc", r.WatchedS);
          c.OverallState =
              w.code(o, path, "overall_state", ParseState).value_or(State::kOk);
          c.Interrupted = w.flag(o, path, "interrupted");
          if (const Json* files = w.list(o, path, "files", false)) {
            if (files->size() > 8) {
              return w.fail(Say("show.bad.range", path + ".files"));
            }
            w.each(files, path + ".files",
                   [&](const Json& f, const std::string& at, size_t) {
                     if (!f.is_string()) return w.failType(at, "string");
                     c.Files.push_back(f.get<std::string>());
                   });
          }
          if (const Json* e = w.member(o, path, "error"); e && !e->is_null()) {
            // The record has only the text of the error, so it is kept as that text under
            // kRecorded, without an operation or an errno of its own.
            c.WriteError = Error{ErrorOp::kRecorded, w.text(o, path, "error")};
          }
          r.Captures.push_back(std::move(c));
        });
    // A moment's full test is one of these.
    for (const BadMoment& m : r.Moments) {
      if (m.Capture && *m.Capture >= r.Captures.size()) {
        return w.fail(Say("show.bad.range", std::string("bad_moments")));
      }
    }
  }

  // The spans not watched, in order and apart, as the record says them:
  // the seconds the watch did not ping, and every minute the targets'
  // lists show without an echo (NotWatched of the record read). A record
  // of an earlier build has runs of whole minutes, each with its count of
  // minutes.
  void notWatched(const Json& root, int64_t minutes) {
    const Json* list = w.list(root, "", "not_watched", false);
    if (!list) return;
    if (static_cast<int64_t>(list->size()) > kMaxWatchMinutes) {
      return w.fail(Say("show.bad.range", std::string("not_watched")));
    }
    w.eachObject(
        list, "not_watched",
        [&](const Json& o, const std::string& path, size_t) {
          // The bound is the end of the last listed minute, not watched_s, as an unwatched span
          // may be a whole minute that the watch did not finish.
          const int64_t from = second(o, path, "from_utc", minutes * 60);
          const int64_t to = second(o, path, "to_utc", minutes * 60);
          const bool inSeconds = w.member(o, path, "seconds", false) != nullptr;
          const char* key = inSeconds ? "seconds" : "minutes";
          // Both forms end up in seconds, so 30 minutes become 1800. The length is at least 1,
          // which with the check below also means that a span cannot be empty or run backwards.
          const int64_t length = inSeconds
                                     ? w.whole(o, path, key, 1, minutes * 60)
                                     : w.whole(o, path, key, 1, minutes) * 60;
          if (!w.failure && to - from != length) {
            return contradicts(DocumentWalker::at(path, key),
                               DocumentWalker::at(path, "to_utc"));
          }
          r.Paused.emplace_back(from, to);
        });
    // Compared as whole lists, so a span left out, added, shifted or out of order is refused.
    // r.Paused must be filled and the targets read before this.
    if (!w.failure && NotWatched(r) != r.Paused) {
      contradicts("not_watched", "targets");
    }
  }

  // A watch takes at most six full tests; a record from a later build may
  // take a few more, never many.
  static constexpr int64_t kMostCapturesRead = 64;
};

}  // namespace

bool IsWatchRecord(const Json& root) {
  if (!root.is_object()) return false;
  const auto kind = root.find("kind");
  // The type is tested before get_ref, which needs a string. A document that is no object, has no
  // kind or has a kind of another type is simply not a watch's record.
  return kind != root.end() && kind->is_string() &&
         kind->get_ref<const std::string&>() == "watch";
}

ReadWatchResult ReadWatchRecord(const Json& root) {
  ReadWatchResult out;
  if (!IsWatchRecord(root)) {
    out.Failure = Say("show.bad.notreport");
    return out;
  }
  WatchReader reader;
  DocumentWalker& w = reader.w;
  WatchRecord& r = reader.r;
  const std::string version = w.text(root, "", "version");
  // Only the very same version is read. This comes before the other members, so that the reason
  // given is the version and not the first member that happens to differ.
  if (!w.failure && version != kVersion) {
    out.Failure = Say("show.bad.version", ShownValue(version), kVersion);
    return out;
  }
  r.Language = w.text(root, "", "language");
  if (!w.failure && r.Language != "en" && r.Language != "pt" &&
      r.Language != "es") {
    w.fail(
        Say("show.bad.code", std::string("language"), ShownValue(r.Language)));
  }
  r.Machine = w.text(root, "", "machine");
  r.System = w.text(root, "", "system");
  std::optional<std::time_t> start;
  ReadStart(w, root, start, r.StartZone);
  if (!w.failure && !start) {
    w.fail(Say("show.bad.member", std::string("start_utc")));
  }
  // Must precede everything that calls second(), which counts from it. The 0 is used only after a
  // fault, when the record is dropped anyway.
  r.Start = start.value_or(0);
  r.PlannedS = w.whole(root, "", "planned_s", 0, kMaxSeconds);
  r.WatchedS = w.whole(root, "", "watched_s", 0, kMaxSeconds);
  if (!w.failure && r.WatchedS > r.PlannedS) {
    reader.contradicts("watched_s", "planned_s");
  }
  r.Finished = w.flag(root, "", "finished");
  r.Interrupted = w.flag(root, "", "interrupted");
  // The lists cover every minute watched, and at most the minute that
  // began as the record was written, whose first echo may be in.
  const int64_t minutes = w.whole(root, "", "minutes", 0, kMaxWatchMinutes);
  // Rounded up to whole minutes: 28783 seconds watched give (28783 + 59) / 60 = 480, so 480 or 481
  // minutes are accepted, and 479 or 482 are not.
  const int64_t begun = (r.WatchedS + 59) / 60;
  if (!w.failure && (minutes < begun || minutes > begun + 1)) {
    reader.contradicts("minutes", "watched_s");
  }
  reader.targets(root, minutes);
  reader.fineBins(root);
  reader.moments(root);
  reader.captures(root);
  reader.notWatched(root, minutes);
  // The one place where faults of the reader come out. Returning here leaves out.Record as it was
  // made, so a caller never sees a half-read record.
  if (w.failure) {
    out.Failure = std::move(w.failure);
    return out;
  }
  out.Record = std::move(r);
  return out;
}

}  // namespace diag
