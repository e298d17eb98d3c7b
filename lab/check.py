#!/usr/bin/env python3
"""Checks the JSON report of one lab run against what the scenario's faults
must produce.

    check.py SCENARIO REPORT.json FACTS.json

The lab's facts (addresses, names, routes) come from lab.sh; the expected
verdicts come from the faults each scenario injects. Every expectation is a
row (what, actual, expected); all rows are checked and every failing one is
printed, so one run shows everything that is wrong.

Most runs are quick runs (-quick): 5 echoes per control address, 10 per
datacenter address, 5 per hop, at most 18 hops. A deterministic loss of one
echo in five therefore costs every series exactly 20 %. That is one or two
lost echoes of the first 5 or 10, which chance could give, so each such
series is measured again at once with twice as many echoes: 15 or 30 in all.
The scenarios whose facts say "run": "standard" run as a customer would: 10,
20 and 10 echoes, at most 24 hops, and a confirmation makes 30 or 60.
"""

import json
import os
import re
import sys

QUICK_CONTROL, QUICK_TARGET, QUICK_HOPS = 5, 10, 18
STANDARD_CONTROL, STANDARD_TARGET, STANDARD_HOPS = 10, 20, 24
# A trace gives up after this many silent hops in a row past its last answer.
SILENT_HOPS_TO_STOP = 5
# The scenarios where some pings see nothing, and only there, are TCP
# handshakes made (the lab counts the SYNs its client sends).
TCP_SCENARIOS = {"dead-site", "icmp-blocked", "icmp-blocked-loss", "ping-refused",
                 "no-route", "no-route-miami"}

CTRL_OK = ("OK", "This machine's Internet connection is healthy")
CTRL_BAD = ("CRITICAL", "This machine is losing packets to the Internet in general")
SITE_OK = ("OK", "No datacenter address is losing packets right now")
# Beside a big packets' item, the healthy items speak of the ordinary pings.
CTRL_OK_BIG = ("OK", "This machine's Internet connection carries ordinary pings with no loss")
SITE_OK_BIG = ("OK", "No datacenter address is losing ordinary pings right now")
SITE_BOTH = ("WARNING", "Loss appears towards both datacenters at the same time")
PING_BLOCKED = ("INFO", "This network blocks ping: the figures come from TCP handshakes")
NO_ROUTE = ("CRITICAL", "This machine has no route to the Internet")
NO_ROUTE_SOME = ("WARNING", "This machine has no route to some addresses")
SITE_OK_PART = ("OK", "No datacenter address that was measured is losing packets right now")
NO_PING = ("INFO", "Ping could not run: the figures come from TCP handshakes")
RATELIMIT_NOTE = (" Note: hop 2 also shows loss, higher than the hops after it"
                  " - that is a ping reply limit, and its own figure must not be used"
                  " as evidence.")


def listed(items):
    """|items| as the report's sentences list them: "A, B and C"."""
    items = list(items)
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def slower(site, other, lo, hi):
    """The latency item of |site|, slower than |other| by lo..hi ms."""
    return ("WARNING", Between2(site.upper(), other.upper(), lo, hi))


class Between2:
    """The title of a slower site: "ORLANDO answers 80 ms slower than MIAMI"
    with the difference in [lo, hi]."""

    def __init__(self, site, other, lo, hi):
        self.site, self.other, self.lo, self.hi = site, other, lo, hi

    def __eq__(self, other):
        m = isinstance(other, str) and re.fullmatch(
            r"%s answers (\d+) ms slower than %s" % (self.site, self.other), other)
        return bool(m) and self.lo <= int(m.group(1)) <= self.hi

    def __repr__(self):
        return "%s answers %d..%d ms slower than %s" % (self.site, self.lo, self.hi, self.other)


def site_one(site):
    return ("WARNING", "The loss is isolated to " + site.upper())


def path_item(target, hop):
    return ("CRITICAL", "Path to %s: loss starts at hop %d" % (target, hop))


def path_after(target, hop):
    """The item of a path whose loss shows only past its short trace."""
    return ("WARNING", "Path to %s: loss starts after hop %d, where the trace stopped"
            % (target, hop))


class Between:
    def __init__(self, lo, hi):
        self.lo, self.hi = lo, hi

    def __eq__(self, other):
        return isinstance(other, (int, float)) and self.lo <= other <= self.hi

    def __repr__(self):
        return "a number in [%g, %g]" % (self.lo, self.hi)


class AnyOf:
    def __init__(self, *values):
        self.values = values

    def __eq__(self, other):
        return other in self.values

    def __repr__(self):
        return "one of %r" % (self.values,)


def sent(series, first):
    """A series without loss keeps its count; one that lost echoes may have
    been confirmed with twice as many more."""
    return first if series["loss_pct"] == 0 else AnyOf(first, 3 * first)


class Not:
    def __init__(self, value):
        self.value = value

    def __eq__(self, other):
        return other != self.value

    def __repr__(self):
        return "anything but %r" % (self.value,)


class Matches:
    """A text that the regular expression matches whole."""

    def __init__(self, pattern):
        self.pattern = pattern

    def __eq__(self, other):
        return isinstance(other, str) and re.fullmatch(self.pattern, other) is not None

    def __repr__(self):
        return "a text matching %r" % self.pattern


class Holds:
    """A text that holds the given words."""

    def __init__(self, words):
        self.words = words

    def __eq__(self, other):
        return isinstance(other, str) and self.words in other

    def __repr__(self):
        return "a text with %r" % self.words


class Lacks:
    """A text that does not hold the given words."""

    def __init__(self, words):
        self.words = words

    def __eq__(self, other):
        return isinstance(other, str) and self.words not in other

    def __repr__(self):
        return "a text without %r" % self.words


class Lab:
    """The lab's facts, and the report read with them."""

    def __init__(self, report, facts, text=""):
        self.r = report
        self.f = facts
        self.text = text
        self.rows = []
        self.standard = facts.get("run") == "standard"
        self.max_hops = STANDARD_HOPS if self.standard else QUICK_HOPS
        # The SYNs the client sent, when the run counted them.
        syns = os.environ.get("HWLAB_SYNS", "")
        self.syns = int(syns) if syns.isdigit() else None

    def expect(self, what, actual, expected):
        self.rows.append((what, actual, expected))

    def ip(self, router):
        return self.f["routers"][router]["ip"]

    def site_of(self, target):
        return next(s for s, ips in self.f["sites"].items() if target in ips)

    def route_ips(self, site):
        return [self.ip(r) for r in self.f["routes"][site]]

    def paths(self, site=None):
        return [p for p in self.r.get("paths") or [] if site in (None, p["site"])]

    def targets(self, site=None):
        return [t for t in self.r["targets"] if site in (None, t["site"])]

    def items(self):
        return [(c["level"], c["title"]) for c in self.r.get("conclusions") or []]

    def item(self, title):
        return next((c for c in self.r.get("conclusions") or [] if c["title"] == title), {})


def findings(path):
    return [(f["hop"], f["ip"], f["type"]) for f in path.get("findings") or []]


# --- checks shared by several scenarios -------------------------------------

def run_completed(lab):
    r, f = lab.r, lab.f
    lab.expect("version", r.get("version"), "1.1")
    lab.expect("language", r.get("language"), "en")
    lab.expect("control addresses", [c["ip"] for c in r["control_targets"]], f["control"])
    dc = f["sites"]["orlando"] + f["sites"]["miami"]
    lab.expect("datacenter addresses", [t["ip"] for t in r["targets"]], dc)
    lab.expect("paths, in table order", [p["target"] for p in lab.paths()], dc)
    if lab.standard:
        control, target = STANDARD_CONTROL, STANDARD_TARGET
    else:
        control, target = QUICK_CONTROL, QUICK_TARGET
    # Where ping could not run at all, the handshakes made the series. An
    # address this machine has no route to was sent nothing at all.
    def measured(res):
        return res["tcp"] if res["ping"]["sent"] == 0 and "tcp" in res else res["ping"]
    for c in r["control_targets"]:
        if not no_route_to(c):
            lab.expect(c["ip"] + " echoes sent", measured(c)["sent"], sent(measured(c), control))
    for t in r["targets"]:
        if not no_route_to(t):
            lab.expect(t["ip"] + " echoes sent", measured(t)["sent"], sent(measured(t), target))
        lab.expect(t["ip"] + " site", t["site"], lab.site_of(t["ip"]))
    # Handshakes only where the pings saw nothing, as many as its pings.
    results = r["control_targets"] + r["targets"]
    for res in results:
        if "tcp" not in res or no_route_to(res):
            continue
        count = control if res in r["control_targets"] else target
        lab.expect(res["ip"] + " pings answered beside handshakes", res["ping"]["received"], 0)
        lab.expect(res["ip"] + " handshakes made", res["tcp"]["sent"], sent(res["tcp"], count))
        lab.expect(res["ip"] + " handshake port", res["tcp"]["port"], 443)
    if f["scenario"] not in TCP_SCENARIOS:
        lab.expect("results with handshakes", [x["ip"] for x in results if "tcp" in x], [])
        if lab.syns is not None:
            lab.expect("TCP SYNs the client sent", lab.syns, 0)


def no_route_to(res):
    """This machine refused to send to |res|'s address: no route."""
    return res["ping"].get("outcome") == "NO_ROUTE"


def clean_targets(lab, site=None):
    for t in lab.targets(site):
        lab.expect(t["ip"] + " loss", t["ping"]["loss_pct"], 0)


def traced(lab, site=None):
    """Each path of the site lists the routers of its route, then the target."""
    for p in lab.paths(site):
        lab.expect(p["target"] + " error", p.get("error"), None)
        hops = [h["ip"] for h in p.get("hops") or []]
        lab.expect(p["target"] + " hops", hops, lab.route_ips(p["site"]) + [p["target"]])
        lab.expect(p["target"] + " hop numbers", [h["hop"] for h in p.get("hops") or []],
                   list(range(1, len(hops) + 1)))


def clean_paths(lab, site=None):
    for p in lab.paths(site):
        lab.expect(p["target"] + " findings", findings(p), [])
        lab.expect(p["target"] + " suspect segment", p["suspect_segment"], None)
        lab.expect(p["target"] + " reached", p["reached_destination"], True)
        lab.expect(p["target"] + " loss at destination", p["loss_at_destination"], 0)


def real_loss_orlando(lab, ratelimit):
    """1 echo in 5 lost from the ix -> Orlando transit link onward."""
    co, to = lab.ip("co"), lab.ip("to")
    for t in lab.targets("orlando"):
        lab.expect(t["ip"] + " sent, received", (t["ping"]["sent"], t["ping"]["received"]),
                   (3 * QUICK_TARGET, 24))
        lab.expect(t["ip"] + " loss", t["ping"]["loss_pct"], 20)
    for p in lab.paths("orlando"):
        tgt = p["target"]
        hops = p.get("hops") or []
        lab.expect(tgt + " losses after hop 2", [h["loss_pct"] for h in hops[2:]], [0, 20, 20])
        want = [(4, to, "REAL_LOSS"), (5, tgt, "REAL_LOSS")]
        if ratelimit:
            want.insert(0, (2, lab.ip("i2"), "ICMP_RATELIMIT"))
        lab.expect(tgt + " findings", findings(p), want)
        lab.expect(tgt + " suspect segment", p["suspect_segment"],
                   {"hop": 4, "ip": to, "previous_hop": co, "loss_pct": 20,
                    "segment": co + " -> " + to})
        lab.expect(tgt + " loss at destination", p["loss_at_destination"], 20)
        c = lab.item(path_item(tgt, 4)[1])
        lab.expect(tgt + " path item measured", c.get("what_was_measured"),
                   "20.0%% loss appears at hop 4 (%s) and continues to the target.%s"
                   % (to, RATELIMIT_NOTE if ratelimit else ""))
        lab.expect(tgt + " path item action", c.get("what_to_do"),
                   "Send this report to support quoting the segment %s -> %s and the time"
                   " of the test." % (co, to))
        lab.expect(tgt + " path item confidence", c.get("confidence"), "MEDIUM")


def orlando_alone_lossy(lab):
    c = lab.item(site_one("orlando")[1])
    lab.expect("one-site measured", c.get("what_was_measured"),
               "Addresses with loss in ORLANDO: %s (worst case 20.0%%). No loss towards: MIAMI."
               % listed(lab.f["sites"]["orlando"]))
    lab.expect("one-site confidence", c.get("confidence"), "HIGH")


def rate_limited_hop2(lab):
    for p in lab.paths():
        hop2 = (p.get("hops") or [{}, {}])[1]
        # One reply a second with a burst of one: of 5 echoes 0.25 s apart, at
        # most the first and the last are answered.
        lab.expect(p["target"] + " hop 2 loss", hop2.get("loss_pct"), Between(60, 100))
        f2 = [f for f in p.get("findings") or [] if f["hop"] == 2]
        lab.expect(p["target"] + " hop 2 finding value", [f.get("value") for f in f2],
                   [hop2.get("loss_pct")])


# --- the scenarios -----------------------------------------------------------

def healthy(lab):
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    # The return path crosses the routers of the route, each taking one off 64.
    for c in lab.r["control_targets"]:
        lab.expect(c["ip"] + " loss", c["ping"]["loss_pct"], 0)
        lab.expect(c["ip"] + " ttls", c["ping"]["ttls"], [64 - len(lab.f["routes"]["public"])])
    for t in lab.targets():
        lab.expect(t["ip"] + " ttls", t["ping"]["ttls"], [64 - len(lab.f["routes"][t["site"]])])
    names = {r["ip"]: r["name"] for r in lab.f["routers"].values()}
    names.update(lab.f["dc_names"])
    for p in lab.paths():
        for h in p["hops"]:
            lab.expect("%s hop %d name" % (p["target"], h["hop"]), h.get("rdns"), names[h["ip"]])
            lab.expect("%s hop %d answers" % (p["target"], h["hop"]),
                       (h["has_data"], h["responds_icmp"], h["loss_pct"]), (True, True, 0))
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")
    big_packets_pass(lab, lab.r["control_targets"] + lab.targets())
    for p in lab.paths():
        lab.expect(p["target"] + " big packets stop", p.get("big_packets_stop"), None)


def ratelimit(lab):
    traced(lab)
    clean_targets(lab)
    rate_limited_hop2(lab)
    for p in lab.paths():
        lab.expect(p["target"] + " findings", findings(p), [(2, lab.ip("i2"), "ICMP_RATELIMIT")])
        lab.expect(p["target"] + " suspect segment", p["suspect_segment"], None)
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def real_loss(lab):
    traced(lab)
    real_loss_orlando(lab, ratelimit=False)
    clean_targets(lab, "miami")
    clean_paths(lab, "miami")
    orlando_alone_lossy(lab)
    lab.expect("conclusions", lab.items(),
               [CTRL_OK, site_one("orlando")] +
               [path_item(t, 4) for t in lab.f["sites"]["orlando"]])
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def incident(lab):
    traced(lab)
    rate_limited_hop2(lab)
    real_loss_orlando(lab, ratelimit=True)
    clean_targets(lab, "miami")
    for p in lab.paths("miami"):
        lab.expect(p["target"] + " findings", findings(p), [(2, lab.ip("i2"), "ICMP_RATELIMIT")])
        lab.expect(p["target"] + " suspect segment", p["suspect_segment"], None)
    orlando_alone_lossy(lab)
    lab.expect("conclusions", lab.items(),
               [CTRL_OK, site_one("orlando")] +
               [path_item(t, 4) for t in lab.f["sites"]["orlando"]])
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def lossy_control(lab):
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    for c in lab.r["control_targets"]:
        lab.expect(c["ip"] + " sent, received", (c["ping"]["sent"], c["ping"]["received"]),
                   (3 * QUICK_CONTROL, 12))
    lab.expect("conclusions", lab.items(), [CTRL_BAD, SITE_OK])
    lab.expect("control measured", lab.item(CTRL_BAD[1]).get("what_was_measured"),
               "Even the public control targets lost packets: "
               "1.1.1.1 (20.0%), 8.8.8.8 (20.0%) and 9.9.9.9 (20.0%).")
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def dead_site(lab):
    traced(lab, "orlando")
    clean_targets(lab, "orlando")
    clean_paths(lab, "orlando")
    for t in lab.targets("miami"):
        ping = t["ping"]
        lab.expect(t["ip"] + " ping", (ping["received"], ping["loss_pct"], ping.get("error")),
                   (0, 100, "no reply"))
        # Its handshakes are lost too: the site is gone, not only its ping.
        tcp = t.get("tcp") or {}
        lab.expect(t["ip"] + " handshakes", (tcp.get("received"), tcp.get("loss_pct")), (0, 100))
    lab.expect("TCP SYNs the client sent", lab.syns, Not(0))
    route = lab.route_ips("miami")
    for p in lab.paths("miami"):
        tgt, hops = p["target"], p.get("hops") or []
        # The trace ends at the Miami transit router, and gives up after
        # five silent lines.
        lab.expect(tgt + " hops", [h["ip"] for h in hops],
                   route + [""] * SILENT_HOPS_TO_STOP)
        lab.expect(tgt + " hops with data", [h["has_data"] for h in hops],
                   [True] * len(route) + [False] * SILENT_HOPS_TO_STOP)
        lab.expect(tgt + " findings", findings(p),
                   [(n, "", "NO_ICMP_REPLY")
                    for n in range(len(route) + 1, len(route) + SILENT_HOPS_TO_STOP + 1)])
        # The target's own pings lost everything past the last router that
        # answered the trace: that is where support should look.
        tm = lab.ip("tm")
        lab.expect(tgt + " suspect segment", p["suspect_segment"],
                   {"hop": 0, "ip": tgt, "previous_hop": tm, "loss_pct": 100,
                    "segment": tm + " -> " + tgt, "after_hop": len(route)})
        lab.expect(tgt + " trace reached target", p["trace_reached_target"], False)
        lab.expect(tgt + " reached / loss at destination",
                   (p["reached_destination"], p["loss_at_destination"]), (True, 0))
    lab.expect("conclusions", lab.items(),
               [CTRL_OK, site_one("miami")] +
               [("WARNING", "Path to %s: loss starts after hop %d, where the trace stopped"
                 % (t, len(route))) for t in lab.f["sites"]["miami"]])
    lab.expect("one-site measured", lab.item(site_one("miami")[1]).get("what_was_measured"),
               "Addresses with loss in MIAMI: %s (worst case 100.0%%). No loss towards: ORLANDO."
               % listed(lab.f["sites"]["miami"]))
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def both_lossy(lab):
    # Miami loses 60 % at random: all 20 of its echoes get through with a
    # chance of 0.4^20 (once in about 10^8 runs), so only the site verdict is
    # checked there; its paths may go either way hop by hop.
    traced(lab)
    real_loss_orlando(lab, ratelimit=False)
    lab.expect("conclusions", lab.items()[:2], [CTRL_OK, SITE_BOTH])
    item = lab.item(SITE_BOTH[1])
    lab.expect("both-sites measured", item.get("what_was_measured"), "Datacenters with loss: MIAMI and ORLANDO.")
    lab.expect("both-sites confidence", item.get("confidence"), "MEDIUM")
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def ttl_change(lab):
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    # The Miami site sends every other reply of its second address with TTL
    # 50 instead of 64; the routers on the way back take one off each.
    flipped = lab.f["sites"]["miami"][1]
    hops_back = len(lab.f["routes"]["miami"])
    for t in lab.targets():
        back = len(lab.f["routes"][t["site"]])
        want = [50 - back, 64 - back] if t["ip"] == flipped else [64 - back]
        lab.expect(t["ip"] + " ttls", t["ping"]["ttls"], want)
        lab.expect(t["ip"] + " ttl unstable", t["ping"]["ttl_unstable"], t["ip"] == flipped)
    title = flipped + ": the return path split or changed during the test"
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK, ("WARNING", title)])
    lab.expect("ttl measured", lab.item(title).get("what_was_measured"),
               "The reply TTL varied between %d and %d within the same series of pings."
               % (50 - hops_back, 64 - hops_back))
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def latency(lab):
    # The wire holds echoes 80 ms, 25 ms less for odd sequence numbers and
    # 25 ms more for even ones: 5 echoes give 55, 105, 55, 105, 55 ms, a mean
    # of 75 ms and a population deviation of sqrt(600) = 24.5 ms, plus the
    # lab's own fraction of a millisecond and the emulator's timer slack.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab, "miami")
    to = lab.ip("to")
    for p in lab.paths("orlando"):
        tgt = p["target"]
        lab.expect(tgt + " findings", findings(p),
                   [(4, to, "LATENCY_STEP"), (4, to, "JITTER"), (5, tgt, "JITTER")])
        vals = [f.get("value") for f in p.get("findings") or []]
        lab.expect(tgt + " step, jitter, jitter", vals,
                   [Between(72, 85), Between(21, 29), Between(21, 29)])
        lab.expect(tgt + " suspect segment", p["suspect_segment"], None)
    # The step persists to the site, and the site comparison says so.
    slower_site(lab, "orlando", "miami", 4, (75, 85), queueing=True)


def latency_items(lab):
    return [c for c in lab.r.get("conclusions") or [] if c["title"].endswith(" ms slower than MIAMI")
            or c["title"].endswith(" ms slower than ORLANDO")]


def slower_site(lab, site, other, hop, diff, queueing):
    """|site| answers slower than |other| by diff ms, from the latency step
    at |hop| of its paths, each told as where the site's path parts."""
    lo, hi = diff
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK, slower(site, other, lo, hi)])
    first = lab.f["sites"][site][0]
    path = next(p for p in lab.paths(site) if p["target"] == first)
    hops = path.get("hops") or []
    segment = "%s -> %s" % (hops[hop - 2]["ip"], hops[hop - 1]["ip"]) if len(hops) >= hop else "?"
    item = (latency_items(lab) or [{}])[0]
    lab.expect("latency item measured", item.get("what_was_measured"),
               Holds(" The rise starts at hop %d, in the segment %s of the path to %s, and persists"
                     " to the datacenter." % (hop, segment, first)))
    lab.expect("latency item measured, queueing", "the path to it is queueing" in
               item.get("what_was_measured", ""), queueing)
    lab.expect("latency item action", item.get("what_to_do"),
               "Send this report to support quoting the segment %s and the time of the test."
               % segment)
    lab.expect("latency item words", (item.get("words") or {}).get("title", {}).get("key"),
               "c.lat.site.title")
    for p in lab.paths(site):
        steps = [f["words"]["note"]["key"] for f in p.get("findings") or []
                 if f["type"] == "LATENCY_STEP"]
        lab.expect(p["target"] + " step told as the site's", steps, ["find.latstep.site"])
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def detour_miami(lab):
    # The wire holds echoes into the Miami transit router 40 ms, 2 ms less
    # or more by the parity of their sequence number: a steady detour.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab, "orlando")
    tm = lab.ip("tm")
    for p in lab.paths("miami"):
        lab.expect(p["target"] + " findings", findings(p), [(4, tm, "LATENCY_STEP")])
        lab.expect(p["target"] + " step", [f.get("value") for f in p["findings"] or []],
                   [Between(37, 43)])
    slower_site(lab, "miami", "orlando", 4, (37, 43), queueing=False)


def slow_last_link(lab):
    # Only the last link into the Orlando site is 40 ms +- 2 ms longer: the
    # rise shows at the target itself, over the Orlando transit router.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab, "miami")
    for p in lab.paths("orlando"):
        tgt = p["target"]
        lab.expect(tgt + " findings", findings(p), [(5, tgt, "LATENCY_STEP")])
        lab.expect(tgt + " step", [f.get("value") for f in p["findings"] or []],
                   [Between(37, 43)])
    slower_site(lab, "orlando", "miami", 5, (37, 43), queueing=False)


def slow_router(lab):
    # The ix router (hop 3 of every path) answers its own pings 150 ms late
    # and forwards at full speed: the hops after it answer at once.
    traced(lab)
    clean_targets(lab)
    co = lab.ip("co")
    for t in lab.targets():
        lab.expect(t["ip"] + " latency", t["ping"]["avg_ms"], Between(0, 10))
    for p in lab.paths():
        tgt = p["target"]
        lab.expect(tgt + " findings", findings(p), [(3, co, "ICMP_SLOW_REPLY")])
        lab.expect(tgt + " slow reply", [f.get("value") for f in p["findings"] or []],
                   [Between(140, 165)])
        lab.expect(tgt + " suspect segment", p["suspect_segment"], None)
        row = hop_row(lab.text, tgt, 3) or []
        lab.expect(tgt + " text row of hop 3", " ".join(row), Holds("(slow to answer ping)"))
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def downlink_queue(lab):
    # Every frame to the client is held 30 ms +- 25 ms: the control group
    # and both sites queue alike, which is this machine's own connection.
    traced(lab)
    clean_targets(lab)
    no_real_loss(lab)
    for p in lab.paths():
        lab.expect(p["target"] + " steps and slow replies",
                   [f for f in findings(p) if f[2] in ("LATENCY_STEP", "ICMP_SLOW_REPLY")], [])
    # The hops' jitter is that same queue: their notes name this machine's
    # connection, not the path.
    jitter = [(p["target"], f["hop"], f["words"]["note"]["key"]) for p in lab.paths()
              for f in p.get("findings") or [] if f["type"] == "JITTER"]
    lab.expect("jitter notes told as along the path",
               [j for j in jitter if not j[2].endswith(".local")], [])
    queue = ("WARNING", "This machine's own connection is queueing")
    lab.expect("conclusions", lab.items(), [queue, SITE_OK])
    lab.expect("queueing measured", lab.item(queue[1]).get("what_was_measured"),
               Matches(r"The round trips vary alike towards the control group and both datacenters:"
                       r" control group \d+ ms, MIAMI \d+ ms and ORLANDO \d+ ms \(.*\)\."))
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def silent_routers(lab):
    clean_targets(lab)
    i2 = lab.ip("i2")
    for p in lab.paths():
        tgt, hops = p["target"], p.get("hops") or []
        route = lab.route_ips(p["site"])
        lab.expect(tgt + " hops", [h["ip"] for h in hops], route[:2] + [""] + route[3:] + [tgt])
        lab.expect(tgt + " hop 2", [(h["has_data"], h["responds_icmp"], h["loss_pct"])
                                    for h in hops[1:2]], [(True, False, 100)])
        lab.expect(tgt + " findings", findings(p), [(2, i2, "ICMP_RATELIMIT"), (3, "", "NO_ICMP_REPLY")])
        lab.expect(tgt + " suspect segment", p["suspect_segment"], None)
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def dns_silent(lab):
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    for p in lab.paths():
        lab.expect(p["target"] + " names", [h.get("rdns") for h in p["hops"]], [None] * len(p["hops"]))
    # Each path holds its hops' slots for a 2 s lookup that never answers:
    # at least 6 x 2 s. Waiting for the resolver's own 2 x 5 s would take
    # more than a minute.
    lab.expect("duration", lab.r["duration_s"], Between(12, 50))
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def no_traceroute(lab):
    clean_targets(lab)
    for p in lab.paths():
        # Told in the report's words; the system's own terms kept beside them.
        lab.expect(p["target"] + " error", p.get("error"),
                   "traceroute unavailable: the traceroute command is not installed")
        lab.expect(p["target"] + " detail", p.get("detail"),
                   'exec: "traceroute": executable file not found in $PATH')
        lab.expect(p["target"] + " hops, findings, suspect",
                   (p["hops"], p["findings"], p["suspect_segment"]), (None, None, None))
        lab.expect(p["target"] + " reached / loss at destination",
                   (p["reached_destination"], p["loss_at_destination"]), (False, 0))
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")



# --- the shapes of the real Internet -------------------------------------------

def alarms(lab):
    return [(level, title) for level, title in lab.items() if level in ("WARNING", "CRITICAL")]


def findings_at(path, hop):
    return [f["type"] for f in path.get("findings") or [] if f["hop"] == hop]


def no_real_loss(lab):
    lab.expect("REAL_LOSS findings", [(p["target"], hop, ip) for p in lab.paths()
                                      for hop, ip, kind in findings(p) if kind == "REAL_LOSS"], [])


def reached_target(lab, site, reached):
    for p in lab.paths(site):
        lab.expect(p["target"] + " trace reached target", p.get("trace_reached_target"), reached)


def path_items(lab, target):
    return [c for c in lab.r.get("conclusions") or []
            if c["title"].startswith("Path to %s:" % target)]


def filtered_orlando(lab):
    """The Orlando site drops traceroute's probes: every Orlando trace ends
    with the Orlando transit router (hop 4), which rate-limits its ping
    replies; five silent lines follow, and the trace gives up."""
    route = lab.route_ips("orlando")
    to = lab.ip("to")
    for p in lab.paths("orlando"):
        tgt, hops = p["target"], p.get("hops") or []
        lab.expect(tgt + " error", p.get("error"), None)
        lab.expect(tgt + " hops", [h["ip"] for h in hops], route + [""] * SILENT_HOPS_TO_STOP)
        lab.expect(tgt + " hops with data", [h["has_data"] for h in hops],
                   [True] * len(route) + [False] * SILENT_HOPS_TO_STOP)
        lab.expect(tgt + " losses before hop 4", [h["loss_pct"] for h in hops[:3]], [0, 0, 0])
        # One reply a second with a burst of one: of 5 echoes 0.25 s apart, at
        # most the first and the last are answered.
        lab.expect(tgt + " hop 4 loss", hops[3]["loss_pct"] if len(hops) > 3 else None,
                   Between(60, 100))
        lab.expect(tgt + " hop 4 (%s) findings" % to, findings_at(p, 4), ["ICMP_RATELIMIT"])
    reached_target(lab, "orlando", False)


def filtered_ratelimit(lab):
    filtered_orlando(lab)
    traced(lab, "miami")
    clean_paths(lab, "miami")
    reached_target(lab, "miami", True)
    clean_targets(lab)
    no_real_loss(lab)
    for p in lab.paths("orlando"):
        lab.expect(p["target"] + " suspect segment", p["suspect_segment"], None)
    lab.expect("items above OK", alarms(lab), [])
    lab.expect("site item", lab.item(SITE_OK[1]).get("level"), "OK")
    lab.expect("overall state", lab.r["overall_state"], "OK")


def filtered_loss(lab):
    # The link into the site loses 1 echo request in 5: the addresses' own
    # pings lose 20 % (2 of the first 10, then 6 of 30 with the repeat),
    # while the routers of every trace answer as before. The loss has no hop
    # of its own to show, so each path points past the last router that
    # answered, beside the site item that reports the loss itself.
    filtered_orlando(lab)
    traced(lab, "miami")
    clean_paths(lab, "miami")
    reached_target(lab, "miami", True)
    clean_targets(lab, "miami")
    to = lab.ip("to")
    for t in lab.targets("orlando"):
        lab.expect(t["ip"] + " sent, received", (t["ping"]["sent"], t["ping"]["received"]),
                   (3 * QUICK_TARGET, 24))
        lab.expect(t["ip"] + " loss", t["ping"]["loss_pct"], 20)
    for p in lab.paths("orlando"):
        tgt = p["target"]
        lab.expect(tgt + " suspect segment", p["suspect_segment"],
                   {"hop": 0, "ip": tgt, "previous_hop": to, "after_hop": 4, "loss_pct": 20,
                    "segment": to + " -> " + tgt})
        lab.expect(tgt + " path items", [(c["level"], c["title"]) for c in path_items(lab, tgt)],
                   [path_after(tgt, 4)])
    orlando_alone_lossy(lab)
    lab.expect("conclusions", lab.items(),
               [CTRL_OK, site_one("orlando")] + [path_after(t, 4) for t in lab.f["sites"]["orlando"]])
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def culprit_after_hop3(lab, silent):
    """Hop 3 (the ix router) answers no ping, or rate-limits its replies; the
    link after it loses 1 echo in 5 towards Orlando. The culprit is hop 4,
    and hop 3 is no clean reference."""
    traced(lab)
    clean_targets(lab, "miami")
    co, to = lab.ip("co"), lab.ip("to")
    for t in lab.targets("orlando"):
        lab.expect(t["ip"] + " loss", t["ping"]["loss_pct"], 20)
    for p in lab.paths():
        tgt, hops = p["target"], p.get("hops") or []
        hop3 = hops[2] if len(hops) > 2 else {}
        if silent:
            lab.expect(tgt + " hop 3", (hop3.get("has_data"), hop3.get("responds_icmp"),
                                        hop3.get("loss_pct")), (True, False, 100))
        else:
            lab.expect(tgt + " hop 3 loss", hop3.get("loss_pct"), Between(60, 100))
        f3 = [f.get("value") for f in p.get("findings") or [] if f["hop"] == 3]
        lab.expect(tgt + " hop 3 finding value", f3, [hop3.get("loss_pct")])
        lab.expect(tgt + " hop 3 (%s) findings" % co, findings_at(p, 3), ["ICMP_RATELIMIT"])
    for p in lab.paths("miami"):
        lab.expect(p["target"] + " findings", findings(p), [(3, co, "ICMP_RATELIMIT")])
        lab.expect(p["target"] + " suspect segment", p["suspect_segment"], None)
    for p in lab.paths("orlando"):
        tgt, hops = p["target"], p.get("hops") or []
        lab.expect(tgt + " losses after hop 3", [h["loss_pct"] for h in hops[3:]], [20, 20])
        lab.expect(tgt + " findings", findings(p),
                   [(3, co, "ICMP_RATELIMIT"), (4, to, "REAL_LOSS"), (5, tgt, "REAL_LOSS")])
        lab.expect(tgt + " suspect segment", p["suspect_segment"],
                   {"hop": 4, "ip": to, "previous_hop": co, "loss_pct": 20,
                    "segment": co + " -> " + to})
        c = lab.item(path_item(tgt, 4)[1])
        lab.expect(tgt + " path item", c.get("level"), "CRITICAL")
        # Hop 3 lost echoes itself: neither it nor the hops after it are clean.
        lab.expect(tgt + " path item measured", c.get("what_was_measured"),
                   Lacks("are clean"))
        lab.expect(tgt + " path item meaning", c.get("what_it_means"), Lacks("is clean"))
    orlando_alone_lossy(lab)
    lab.expect("conclusions", lab.items(),
               [CTRL_OK, site_one("orlando")] +
               [path_item(t, 4) for t in lab.f["sites"]["orlando"]])
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def silent_lossy(lab):
    culprit_after_hop3(lab, silent=True)


def ratelimit_before_culprit(lab):
    culprit_after_hop3(lab, silent=False)


def hop_row(text, target, hop):
    """The cells of one hop's row in the text report's path to |target|."""
    block = text.split("Path to %s " % target, 1)[-1] if "Path to %s " % target in text else ""
    block = re.split(r"\n\s*\n\s*Path to ", block, 1)[0]
    for line in block.splitlines():
        cells = line.split()
        if cells and cells[0] == str(hop):
            return cells
    return None


def silent_slow(lab):
    # The wire holds echoes crossing i1 -> i2 for 100 ms, 3 ms less or more
    # by the parity of their sequence number: hop 2 and every later hop
    # answer in about 100 ms, and hop 3 answers no ping at all.
    traced(lab)
    clean_targets(lab)
    i2, co = lab.ip("i2"), lab.ip("co")
    for p in lab.paths():
        tgt, hops = p["target"], p.get("hops") or []
        lab.expect(tgt + " latencies of hops 2, 4 and 5", [h["avg_ms"] for h in hops[1:2] + hops[3:]],
                   [Between(95, 110)] * 3)
        lab.expect(tgt + " hop 3", [(h["has_data"], h["responds_icmp"], h["loss_pct"])
                                    for h in hops[2:3]], [(True, False, 100)])
        steps = [(f["hop"], f.get("value")) for f in p.get("findings") or []
                 if f["type"] == "LATENCY_STEP"]
        lab.expect(tgt + " latency steps", steps, [(2, Between(95, 110))])
        lab.expect(tgt + " findings", findings(p),
                   [(2, i2, "LATENCY_STEP"), (3, co, "ICMP_RATELIMIT")])
        lab.expect(tgt + " suspect segment", p["suspect_segment"], None)
        # The silent hop has no latency and no jitter to show: its cells
        # after the loss are "-" (a name may sit between address and loss).
        row = hop_row(lab.text, tgt, 3) or []
        after = row[next((i for i, c in enumerate(row) if c.endswith("%")), len(row)) + 1:]
        lab.expect(tgt + " text row of hop 3, after the loss", after[:1], ["-"])
        lab.expect(tgt + " text row of hop 3, times shown",
                   [c for c in after if re.fullmatch(r"[0-9.]+ms", c)], [])
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def background_loss(lab):
    # 0.5 % of the echo requests that cross the customer's ISP router are
    # lost at random: whichever echoes chance takes, the verdict is OK.
    traced(lab)
    lab.expect("items above OK", alarms(lab), [])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def random_orlando(lab):
    # 10 % of the echo requests into Orlando are lost at random: the 80
    # echoes of the site's four addresses all get through once in about
    # 4600 runs, so the site is named every time. Which hop a path blames
    # depends on which echoes chance takes; only the verdict is checked.
    traced(lab)
    clean_targets(lab, "miami")
    lab.expect("Orlando site item", lab.item(site_one("orlando")[1]).get("level"), "WARNING")
    lab.expect("overall state", lab.r["overall_state"], Not("OK"))


def blocked_paths(lab):
    """Behind a firewall that lets only TCP out, traceroute's probes get no
    answer past hop 1; run as root, each path is traced again with TCP SYN
    probes to port 443 and shows its routers. The hops are named, not
    pinged: ping cannot come back."""
    for p in lab.paths():
        tgt, hops = p["target"], p.get("hops") or []
        lab.expect(tgt + " error", p.get("error"), None)
        lab.expect(tgt + " ping blocked", p.get("ping_blocked"), True)
        lab.expect(tgt + " traced with TCP probes to", p.get("trace_tcp_port"), 443)
        lab.expect(tgt + " trace reached target", p.get("trace_reached_target"), True)
        lab.expect(tgt + " hops", [h["ip"] for h in hops], lab.route_ips(p["site"]) + [tgt])
        lab.expect(tgt + " hops with data", [h["has_data"] for h in hops], [False] * len(hops))
        lab.expect(tgt + " findings and segment", (p["findings"], p["suspect_segment"]),
                   (None, None))
    lab.expect("path items", [t for _, t in lab.items() if t.startswith("Path to ")], [])


def blocked_series(lab, site=None, lossy=False):
    """Every address lost every ping and answered its handshakes."""
    results = lab.targets(site) if site else lab.r["control_targets"]
    for res in results:
        tcp = res.get("tcp") or {}
        lab.expect(res["ip"] + " ping", (res["ping"]["received"], res["ping"]["loss_pct"]),
                   (0, 100))
        lab.expect(res["ip"] + " handshakes lost",
                   tcp.get("loss_pct"), Between(10, 45) if lossy else 0)
        lab.expect(res["ip"] + " handshake latency", tcp.get("avg_ms"), Between(0.001, 50))


def icmp_blocked(lab):
    blocked_paths(lab)
    blocked_series(lab)
    blocked_series(lab, "orlando")
    blocked_series(lab, "miami")
    lab.expect("conclusions", lab.items(), [PING_BLOCKED, CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")
    lab.expect("TCP rows of the text report", lab.text.count("TCP port 443"), 9)
    lab.expect("TCP SYNs the client sent", lab.syns, Not(0))


def icmp_blocked_loss(lab):
    # A quarter of the packets into Orlando lost, the SYNs among them: the
    # handshakes name the site; the control group and Miami stay clean.
    blocked_paths(lab)
    blocked_series(lab)
    blocked_series(lab, "orlando", lossy=True)
    blocked_series(lab, "miami")
    lab.expect("conclusions", lab.items(), [PING_BLOCKED, CTRL_OK, site_one("orlando")])
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def ping_refused(lab):
    # Run as nobody with a ping the system refuses it: every address is
    # measured by handshakes alone, and no path is traced.
    lab.expect("ping unusable", lab.r.get("ping_unusable", {}).get("reason", ""),
               Not(""))
    for res in lab.r["control_targets"] + lab.r["targets"]:
        tcp = res.get("tcp") or {}
        lab.expect(res["ip"] + " pings sent", res["ping"]["sent"], 0)
        lab.expect(res["ip"] + " handshakes answered", (tcp.get("received"), tcp.get("loss_pct")),
                   (tcp.get("sent"), 0))
    for p in lab.paths():
        lab.expect(p["target"] + " path", (p.get("error"), p["hops"]),
                   ("not traced: without ping, no hop can be measured", None))
    lab.expect("conclusions", lab.items(), [NO_PING, CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")
    big_packets_not_measured(lab, "NO_PING", "big packets not measured: ping could not run")


def big_packets(lab, results, largest, lost, said):
    for res in results:
        big = res.get("big_packets") or {}
        lab.expect(res["ip"] + " big packets", (big.get("outcome"), big.get("largest_passed"),
                                                big.get("smallest_lost"), big.get("error_said")),
                   (None, largest, lost, said))


def big_packets_pass(lab, results):
    """The full 1500 bytes came back: nothing lost, nothing searched."""
    big_packets(lab, results, 1500, 0, False)
    for res in results:
        sizes = [s["size"] for s in (res.get("big_packets") or {}).get("sizes") or []]
        lab.expect(res["ip"] + " big sizes tried", sizes, [1500])


def big_packets_not_measured(lab, code, words):
    for res in lab.r["control_targets"] + lab.r["targets"]:
        big = res.get("big_packets") or {}
        lab.expect(res["ip"] + " big packets", (big.get("outcome"), big.get("largest_passed")),
                   (code, None))
    lab.expect("the text report says why", lab.text.count("MTU -: " + words), 2)


def mtu_cells(lab, ips):
    """The MTU cells of the text report's rows of |ips|: each row's last cell."""
    cells = {}
    for line in lab.text.splitlines():
        parts = line.split()
        if parts and parts[0] in ips and parts[0] not in cells:
            cells[parts[0]] = parts[-1]
    return [cells.get(ip) for ip in ips]


MTU_SITE = ("WARNING", "Packets bigger than 1400 bytes are lost on the way to ORLANDO")
MTU_CONNECTION = ("WARNING", "Packets bigger than 1400 bytes are lost on this machine's connection")
MTU_TOLD = ("INFO", "Some paths carry smaller packets, and say so")


def mtu_orlando(lab):
    # The link into the Orlando site carries 1400 bytes and its router (the
    # Orlando transit router, hop 4) sends no "fragmentation needed": the
    # big packets of the site's four addresses vanish, their small ones pass.
    # Sizes are bytes on the wire: 1400 passes, 1401 does not.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    big_packets(lab, lab.targets("orlando"), 1400, 1401, False)
    big_packets_pass(lab, lab.r["control_targets"] + lab.targets("miami"))
    to = lab.ip("to")
    for p in lab.paths("orlando"):
        lab.expect(p["target"] + " big packets stop", p.get("big_packets_stop"),
                   {"hop": 5, "ip": p["target"], "after_hop": 4, "previous_hop": to,
                    "size": 1401})
    for p in lab.paths("miami"):
        lab.expect(p["target"] + " big packets stop", p.get("big_packets_stop"), None)
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK_BIG, MTU_SITE])
    item = lab.item(MTU_SITE[1])
    lab.expect("black hole item names the hop", item.get("what_was_measured"),
               Not(Lacks("answer up to %s (hop 4) and no further." % to)))
    lab.expect("black hole item confidence", item.get("confidence"), "HIGH")
    dc = lab.f["sites"]["orlando"] + lab.f["sites"]["miami"]
    lab.expect("MTU cells of the datacenter rows", mtu_cells(lab, dc),
               ["1400"] * 4 + ["1500"] * 2)
    lab.expect("MTU cells of the control rows", mtu_cells(lab, lab.f["control"]), ["1500"] * 3)
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def mtu_orlando_told(lab):
    # The same link, but its router says "fragmentation needed (mtu = 1400)":
    # no fault, the tables show the MTU and one INFO item says why.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    big_packets(lab, lab.targets("orlando"), 1400, 1401, True)
    to = lab.ip("to")
    for t in lab.targets("orlando"):
        big = t.get("big_packets") or {}
        lab.expect(t["ip"] + " MTU said by", (big.get("reported_mtu"), big.get("reported_by")),
                   (1400, to))
    big_packets_pass(lab, lab.r["control_targets"] + lab.targets("miami"))
    for p in lab.paths():
        lab.expect(p["target"] + " big packets stop", p.get("big_packets_stop"), None)
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK, MTU_TOLD])
    lab.expect("told item", lab.item(MTU_TOLD[1]).get("what_was_measured"),
               "The largest packet per address, as the network itself told: %s."
               % listed("%s: 1400 bytes (said by %s)" % (ip, to)
                        for ip in lab.f["sites"]["orlando"]))
    dc = lab.f["sites"]["orlando"] + lab.f["sites"]["miami"]
    lab.expect("MTU cells of the datacenter rows", mtu_cells(lab, dc),
               ["1400"] * 4 + ["1500"] * 2)
    lab.expect("overall state", lab.r["overall_state"], "OK")


def mtu_provider(lab):
    # The customer's ISP link (hop 1 -> hop 2) carries 1400 bytes and the
    # access router sends no errors: every address loses its big packets,
    # the control group included. That is this machine's connection, and no
    # site is blamed.
    traced(lab)
    clean_targets(lab)
    clean_paths(lab)
    big_packets(lab, lab.r["control_targets"] + lab.targets(), 1400, 1401, False)
    i1, i2 = lab.ip("i1"), lab.ip("i2")
    for p in lab.paths():
        lab.expect(p["target"] + " big packets stop", p.get("big_packets_stop"),
                   {"hop": 2, "ip": i2, "after_hop": 1, "previous_hop": i1, "size": 1401})
    lab.expect("conclusions", lab.items(), [CTRL_OK_BIG, MTU_CONNECTION, SITE_OK_BIG])
    item = lab.item(MTU_CONNECTION[1])
    lab.expect("connection item names the hop", item.get("what_was_measured"),
               Not(Lacks("answer up to %s (hop 1) and no further." % i1)))
    lab.expect("connection item action", item.get("what_to_do"),
               Not(Lacks("Lower this machine's MTU to 1400 bytes")))
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


NO_ROUTE_ERROR = "no route to it from this machine (network is unreachable)"


def unroutable(lab, results, paths):
    """Nothing sent: the ping, the handshakes and the trace of each address
    ended at once with the system's "network is unreachable"."""
    for res in results:
        tcp = res.get("tcp") or {}
        lab.expect(res["ip"] + " ping", (res["ping"]["sent"], res["ping"].get("outcome"),
                                         res["ping"].get("error")), (0, "NO_ROUTE", NO_ROUTE_ERROR))
        lab.expect(res["ip"] + " handshakes", (tcp.get("sent"), tcp.get("outcome")), (0, "NO_ROUTE"))
    for p in paths:
        lab.expect(p["target"] + " path", (p.get("outcome"), p.get("error"), p["hops"]),
                   ("NO_ROUTE", NO_ROUTE_ERROR, None))
    lab.expect("TCP SYNs the client sent", lab.syns, 0)


def no_route(lab):
    # The client has no default route: nothing could be sent, so nothing
    # was lost, and the one item says what to check.
    unroutable(lab, lab.r["control_targets"] + lab.r["targets"], lab.paths())
    lab.expect("conclusions", lab.items(), [NO_ROUTE])
    lab.expect("overall state", lab.r["overall_state"], "CRITICAL")


def no_route_miami(lab):
    # Routes to everything but the Miami site's two addresses: those are
    # named, the rest is measured as usual.
    unroutable(lab, lab.targets("miami"), lab.paths("miami"))
    traced(lab, "orlando")
    clean_targets(lab, "orlando")
    clean_paths(lab, "orlando")
    for c in lab.r["control_targets"]:
        lab.expect(c["ip"] + " loss", c["ping"]["loss_pct"], 0)
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK_PART, NO_ROUTE_SOME])
    lab.expect("no-route measured", lab.item(NO_ROUTE_SOME[1]).get("what_was_measured"),
               "This machine refused at once to send to these addresses (network is"
               " unreachable), so nothing was sent to them and nothing was lost: %s."
               % listed(lab.f["sites"]["miami"]))
    lab.expect("overall state", lab.r["overall_state"], "DEGRADED")


def silent_stretch(lab):
    # Six routers that send no time-exceeded lie between the ix router and
    # the Miami transit router: hops 4 to 9 are silent, and the transit
    # router (hop 10, rate-limiting its ping replies) and the target (hop
    # 11) answer after them. The target's replies came back over 10
    # routers (TTL 54): the trace goes on through the silence and keeps
    # every hop; the rate limit is judged against the clean target.
    traced(lab, "orlando")
    clean_targets(lab)
    clean_paths(lab, "orlando")
    route = lab.f["routes"]["miami"]
    tm = lab.ip("tm")
    for p in lab.paths("miami"):
        tgt, hops = p["target"], p.get("hops") or []
        lab.expect(tgt + " hops", [h["ip"] for h in hops],
                   [lab.ip(r) if r in ("i1", "i2", "co", "tm") else "" for r in route] + [tgt])
        lab.expect(tgt + " trace reached target", p.get("trace_reached_target"), True)
        lab.expect(tgt + " findings", findings(p),
                   [(n, "", "NO_ICMP_REPLY") for n in range(4, 10)] +
                   [(10, tm, "ICMP_RATELIMIT")])
        lab.expect(tgt + " hop 10 loss", hops[9]["loss_pct"] if len(hops) > 9 else None,
                   Between(60, 100))
        lab.expect(tgt + " suspect segment", p["suspect_segment"], None)
        lab.expect(tgt + " reached / loss at destination",
                   (p["reached_destination"], p["loss_at_destination"]), (True, 0))
    for t in lab.targets("miami"):
        lab.expect(t["ip"] + " ttls", t["ping"]["ttls"], [64 - len(route)])
    lab.expect("items above OK", alarms(lab), [])
    lab.expect("conclusions", lab.items(), [CTRL_OK, SITE_OK])
    lab.expect("overall state", lab.r["overall_state"], "OK")


def busybox(lab):
    """busybox's ping and traceroute read as iputils' and traceroute's are;
    its ping cannot forbid fragmentation, so big packets are not measured,
    and the report says so."""
    real_loss(lab)
    big_packets_not_measured(lab, "PING_CANNOT", "big packets not measured with this ping")


def arm64(lab):
    """The arm64 file gives the verdict the x86-64 one gives."""
    lab.expect("system is arm64", "linux/arm64" in lab.r["system"], True)
    real_loss(lab)


SCENARIOS = {
    "healthy": healthy,
    "ratelimit": ratelimit,
    "real-loss": real_loss,
    "incident": incident,
    "lossy-control": lossy_control,
    "dead-site": dead_site,
    "both-lossy": both_lossy,
    "ttl-change": ttl_change,
    "latency": latency,
    "detour-miami": detour_miami,
    "slow-last-link": slow_last_link,
    "slow-router": slow_router,
    "downlink-queue": downlink_queue,
    "silent-routers": silent_routers,
    "dns-silent": dns_silent,
    "no-traceroute": no_traceroute,
    "filtered-ratelimit": filtered_ratelimit,
    "filtered-loss": filtered_loss,
    "silent-lossy": silent_lossy,
    "ratelimit-before-culprit": ratelimit_before_culprit,
    "silent-slow": silent_slow,
    "background-loss": background_loss,
    "random-orlando": random_orlando,
    "icmp-blocked": icmp_blocked,
    "icmp-blocked-loss": icmp_blocked_loss,
    "ping-refused": ping_refused,
    "no-route": no_route,
    "no-route-miami": no_route_miami,
    "silent-stretch": silent_stretch,
    "mtu-orlando": mtu_orlando,
    "mtu-orlando-told": mtu_orlando_told,
    "mtu-provider": mtu_provider,
    "busybox": busybox,
    "arm64": arm64,
}


def main(argv):
    if len(argv) != 4 or argv[1] not in SCENARIOS:
        print("usage: check.py {%s} REPORT.json FACTS.json" % "|".join(SCENARIOS), file=sys.stderr)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        report = json.load(f)
    with open(argv[3], encoding="utf-8") as f:
        facts = json.load(f)
    # The text report lies beside the JSON, under the same base name.
    text = ""
    if argv[2].endswith(".json"):
        try:
            with open(argv[2][:-len(".json")] + ".txt", encoding="utf-8") as f:
                text = f.read()
        except OSError:
            pass
    lab = Lab(report, facts, text)
    try:
        run_completed(lab)
        SCENARIOS[argv[1]](lab)
    except (KeyError, IndexError, TypeError, StopIteration) as e:
        print("FAIL %s: the report lacks what the checks read (%r)" % (argv[1], e))
        return 1
    failed = [(w, a, e) for w, a, e in lab.rows if not (e == a)]
    for what, actual, expected in failed:
        print("FAIL %s: %s\n    got:  %r\n    want: %r" % (argv[1], what, actual, expected))
    print("%s: %d of %d checks passed" % (argv[1], len(lab.rows) - len(failed), len(lab.rows)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
