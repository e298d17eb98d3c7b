#!/usr/bin/env python3
"""Checks what a watch in the lab left: its exit status, its record (text and
JSON) and the full tests it took, against what the lab did to the network.

    check-watch.py healthy|loss|interrupt|background|outage STATUS WORK_DIR FACTS.json

WORK_DIR holds out/ (the files the watch wrote) and, for the loss and outage
tests, the times the fault was switched on and off (loss-on, loss-off).
"""
import calendar
import glob
import json
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
VALIDATE = os.path.join(HERE, "..", "tools", "validate-report.py")


def utc_seconds(stamp):
    """'2026-12-16 17:51:11 UTC' as seconds since the epoch."""
    return calendar.timegm(time.strptime(stamp, "%Y-%m-%d %H:%M:%S UTC"))


class Checks:
    def __init__(self, kind):
        self.kind = kind
        self.rows = []

    def expect(self, what, actual, expected):
        self.rows.append((what, actual, expected))

    def done(self):
        failed = [r for r in self.rows if r[1] != r[2]]
        for what, actual, expected in failed:
            print("FAIL watch %s: %s\n    got:  %r\n    want: %r" % (self.kind, what, actual, expected))
        print("watch %s: %d of %d checks passed" % (self.kind, len(self.rows) - len(failed), len(self.rows)))
        return 1 if failed else 0


def lossy_minutes(target):
    return [lost for lost in target["lost"] if lost > 0]


def part_loss(moment, ips):
    """The loss of the moment's parts among |ips| (None for the control
    group) together, in percent."""
    parts = [p for p in moment["parts"] if p["target"] in ips]
    sent = sum(p["sent"] for p in parts)
    return 100.0 * sum(p["lost"] for p in parts) / sent if sent else None


def paused_for_the_test(c, rec, moment):
    """The full test's seconds are not watched; the moment never ends before
    it was noticed, and where its end fell in them it says so."""
    taken = utc_seconds(rec["captures"][0]["time_utc"])
    spans = [(utc_seconds(s["from_utc"]), utc_seconds(s["to_utc"])) for s in rec["not_watched"]]
    pause = next(((a, b) for a, b in spans if a <= taken + 1 and b > taken + 5), None)
    c.expect("the full test's seconds not watched", pause is not None, True)
    noticed, end = utc_seconds(moment["noticed_utc"]), utc_seconds(moment["end_utc"])
    c.expect("the moment ends after it was noticed", end >= noticed, True)
    until = moment.get("bad_at_least_until_utc")
    if until is not None and pause is not None:
        c.expect("end unknown: bad at least until it was noticed", utc_seconds(until), noticed)
        c.expect("end unknown: where the pings resumed", end, pause[1])
    c.expect("bins of 5 s for a watch of minutes", rec.get("bin_s"), 5)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("healthy", "loss", "interrupt", "background", "outage"):
        print(__doc__, file=sys.stderr)
        return 2
    kind, status, work, facts_path = argv[1], int(argv[2]), argv[3], argv[4]
    with open(facts_path, encoding="utf-8") as f:
        facts = json.load(f)
    out = os.path.join(work, "out")
    c = Checks(kind)

    records = glob.glob(os.path.join(out, "*-watch.json"))
    c.expect("one watch record (.json)", len(records), 1)
    c.expect("one watch record (.txt)", len(glob.glob(os.path.join(out, "*-watch.txt"))), 1)
    pictures = glob.glob(os.path.join(out, "*-watch.svg"))
    c.expect("one watch picture (.svg)", len(pictures), 1)
    if len(records) != 1:
        return c.done()
    c.expect("record holds to its schema",
             subprocess.run([sys.executable, VALIDATE, records[0]]).returncode, 0)
    if pictures:
        try:
            ElementTree.parse(pictures[0])
            well_formed = True
        except ElementTree.ParseError as e:
            print("picture: %s" % e)
            well_formed = False
        c.expect("picture is well-formed XML", well_formed, True)
    with open(records[0], encoding="utf-8") as f:
        rec = json.load(f)
    with open(records[0][:-len(".json")] + ".txt", encoding="utf-8") as f:
        text = f.read()
    reports = sorted(p for p in glob.glob(os.path.join(out, "*.json")) if not p.endswith("-watch.json"))

    orlando, miami = facts["sites"]["orlando"], facts["sites"]["miami"]
    targets = {t["ip"]: t for t in rec["targets"]}
    c.expect("targets of the record", list(targets),
             facts["control"] + orlando + miami)
    c.expect("record finished", rec["finished"], True)
    c.expect("record language", rec["language"], "en")

    if kind == "interrupt":
        c.expect("exit status", status, 130)
        c.expect("record interrupted", rec["interrupted"], True)
        c.expect("watched about 40 s", 30 <= rec["watched_s"] <= 50, True)
        c.expect("the text says it was stopped",
                 "The watch was stopped (Ctrl-C) before its planned end." in text, True)
        for ip, t in targets.items():
            c.expect(ip + " echoes", sum(t["sent"]) >= 25, True)
        return c.done()

    c.expect("exit status", status, 0)
    c.expect("record interrupted", rec["interrupted"], False)

    if kind == "healthy":
        c.expect("watched", rec["watched_s"], 90)
        c.expect("bad moments", rec["bad_moments"], [])
        c.expect("captures", rec["captures"], [])
        c.expect("reports", reports, [])
        c.expect("minutes not watched", rec["not_watched"], [])
        c.expect("minutes", rec["minutes"], 2)
        for ip, t in targets.items():
            c.expect(ip + " every minute watched", all(n > 0 for n in t["sent"]), True)
            c.expect(ip + " lost", lossy_minutes(t), [])
            c.expect(ip + " echoes, one a second", 80 <= sum(t["sent"]) <= 90, True)
        strips = [l for l in text.splitlines() if l.startswith("    ") and ":" in l[:10]]
        c.expect("strips", len(strips), 9)
        c.expect("clean strips", all(set(l.split()[1]) == {"."} for l in strips), True)
        return c.done()

    if kind == "background":
        # Half a percent of every echo lost at random for ten minutes: the
        # line's own noise, no moment.
        c.expect("watched", rec["watched_s"], 600)
        c.expect("bad moments", rec["bad_moments"], [])
        c.expect("captures", rec["captures"], [])
        c.expect("reports", reports, [])
        lost = sum(sum(t["lost"]) for t in targets.values())
        sent = sum(sum(t["sent"]) for t in targets.values())
        print("watch background: %d of %d echoes lost (%.2f %%), no moment" % (lost, sent, 100.0 * lost / sent))
        c.expect("some echoes lost, about 0.5 %", 0 < lost <= 0.02 * sent, True)
        return c.done()

    with open(os.path.join(work, "loss-on")) as f:
        on = float(f.read())
    with open(os.path.join(work, "loss-off")) as f:
        off = float(f.read())

    if kind == "outage":
        # The whole network gone from 30 s to 70 s: one moment of the
        # control group, about all of its echoes lost, and none of the
        # datacenter addresses named for it.
        c.expect("watched", rec["watched_s"], 120)
        moments = rec["bad_moments"]
        c.expect("bad moments", len(moments), 1)
        c.expect("captures", len(rec["captures"]), 1)
        if len(moments) != 1:
            return c.done()
        m = moments[0]
        c.expect("moment reason", m["trigger"]["reason"], "CONTROL_LOSS")
        c.expect("moment parts", [p["target"] for p in m["parts"]], [None])
        loss = part_loss(m, [None])
        c.expect("the control group lost about all its echoes", loss is not None and loss >= 90, True)
        noticed = utc_seconds(m["noticed_utc"])
        start = utc_seconds(m["start_utc"])
        c.expect("moment starts with the outage", abs(start - on) <= 6, True)
        # Raised at its 8th echo lost: a batch of 5 pings whose pings all
        # went unanswered also tries 5 handshakes (a network that blocks
        # ping is not a bad moment), so a batch of an outage takes about
        # 11 s; where the network goes just before a batch starts, that
        # batch holds 5 lost echoes and the next tips it, at about 22 s.
        c.expect("noticed within 25 s of the outage", 0 <= noticed - on <= 25, True)
        if rec["captures"]:
            paused_for_the_test(c, rec, m)
        if reports:
            with open(reports[0], encoding="utf-8") as f:
                rep = json.load(f)
            c.expect("capture trigger reason", (rep.get("trigger") or {}).get("reason"), "CONTROL_LOSS")
        print("watch outage: network gone %s to %s; moment %s to %s (%d s), control group %.0f %% "
              "lost; noticed %.1f s after the outage began"
              % (time.strftime("%H:%M:%S", time.gmtime(on)), time.strftime("%H:%M:%S", time.gmtime(off)),
                 m["start_utc"], m["end_utc"], m["duration_s"], loss or 0, noticed - on))
        return c.done()

    # loss: into Orlando from 30 s to 70 s.
    c.expect("watched", rec["watched_s"], 120)
    moments = rec["bad_moments"]
    c.expect("bad moments", len(moments), 1)
    c.expect("captures", len(rec["captures"]), 1)
    c.expect("capture reports (.json)", len(reports), 1)
    for ip in orlando:
        c.expect(ip + " has lossy minutes", len(lossy_minutes(targets[ip])) > 0, True)
    for ip in miami + facts["control"]:
        c.expect(ip + " has no lossy minute", lossy_minutes(targets[ip]), [])
    if len(moments) != 1 or len(reports) != 1:
        return c.done()
    m = moments[0]
    trigger = m["trigger"]
    # Loss into the site shows on all its addresses: the site's echoes
    # together, or one of its addresses, set the moment off.
    c.expect("moment reason", trigger["reason"] in ("SITE_LOSS", "LOSS"), True)
    if trigger["reason"] == "SITE_LOSS":
        c.expect("moment site", trigger["site"], "orlando")
    else:
        c.expect("moment target in Orlando", trigger["target"] in orlando, True)
    c.expect("moment parts in Orlando", all(p["target"] in orlando for p in m["parts"]), True)
    # One echo request in three dropped: the moment's own figure says so.
    # The full test takes most of the moment, and the moment begins at its
    # first lost echo (placed at the end of its batch): the few seconds
    # watched may read up to about a half.
    loss = part_loss(m, orlando)
    c.expect("the moment's loss is about a third", loss is not None and 20 <= loss <= 55, True)
    c.expect("moment captured", m["capture"], 0)
    paused_for_the_test(c, rec, m)
    c.expect("capture files", rec["captures"][0]["files"],
             [reports[0][:-len(".json")] + ".txt", reports[0]])

    c.expect("capture report holds to the schema",
             subprocess.run([sys.executable, VALIDATE, reports[0]]).returncode, 0)
    with open(reports[0], encoding="utf-8") as f:
        rep = json.load(f)
    with open(reports[0][:-len(".json")] + ".txt", encoding="utf-8") as f:
        rep_text = f.read()
    trig = rep.get("trigger") or {}
    c.expect("trigger reason", trig.get("reason"), trigger["reason"])
    c.expect("trigger target", trig.get("target"), trigger["target"])
    c.expect("trigger site", trig.get("site"), trigger["site"])
    c.expect("trigger window: the moment's start to its notice", trig.get("window_s"), trigger["span_s"])
    c.expect("trigger figure: what set it off", trig.get("loss_pct"), trigger["loss_pct"])
    who = "the addresses of ORLANDO" if trigger["reason"] == "SITE_LOSS" else trigger["target"]
    c.expect("trigger line on top of the text report",
             "\n\n  Test taken automatically when %s lost " % who in rep_text.split("Machine")[0], True)
    c.expect("capture overall state", rep["overall_state"], "CRITICAL")
    to_ip = facts["routers"]["to"]["ip"]
    for p in rep["paths"]:
        seg = p.get("suspect_segment")
        if p["site"] == "orlando":
            c.expect(p["target"] + " suspect segment into the site",
                     seg and (seg["previous_hop"], seg["ip"]), (to_ip, p["target"]))
        else:
            c.expect(p["target"] + " suspect segment", seg, None)
    for t in rep["targets"]:
        c.expect(t["ip"] + " loss in the capture", t["ping"]["loss_pct"] > 0, t["site"] == "orlando")
    # The full test sends big packets like any run (1 echo in 3 lost into
    # Orlando still lets two of three come back); the watch's own pings
    # every second are small ones.
    for res in rep["control_targets"] + rep["targets"]:
        big = res.get("big_packets") or {}
        c.expect(res["ip"] + " big packets in the capture",
                 (big.get("outcome"), big.get("largest_passed")), (None, 1500))

    noticed = utc_seconds(m["noticed_utc"])
    start = utc_seconds(m["start_utc"])
    taken = utc_seconds(rec["captures"][0]["time_utc"])
    c.expect("moment starts with the loss", abs(start - on) <= 6, True)
    c.expect("noticed within 30 s of the loss", 0 <= noticed - on <= 30, True)
    c.expect("capture taken at once", 0 <= taken - noticed <= 2, True)
    print("watch loss: loss on at %s; moment %s to %s (%d s), Orlando %.0f %% lost, set off by %s; "
          "noticed %.1f s after the loss began; full test started %.1f s after the loss began, "
          "%d s after it was noticed, and took %.1f s"
          % (time.strftime("%H:%M:%S", time.gmtime(on)), m["start_utc"], m["end_utc"],
             m["duration_s"], loss or 0, trigger["reason"], noticed - on, taken - on,
             taken - noticed, rep["duration_s"]))
    return c.done()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
