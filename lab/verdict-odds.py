#!/usr/bin/env python3
"""The odds behind the verdict benchmark, worked out rather than measured.

    verdict-odds.py [--background PCT] [--real PCT]

Every echo that crosses a lossy link is lost on its own with the same
chance, so the lost count of a series of n echoes is binomial. The figures
are for a standard run (20 echoes per datacenter address, 10 per hop):

- today's rule, where one lost echo makes a series lossy (its loss is over
  1 %), and the overall states it gives in the background-loss lab, where
  every echo except those to hop 1 crosses the lossy link;
- for a rule "lossy when at least K echoes of the series are lost", the
  chance that chance alone calls a series lossy at the background rate (a
  false alarm), and the chance that a real loss is called (a detection),
  for single series and for a site's series taken together.

In the background-loss lab a path's item is CRITICAL exactly when its last
hop (the datacenter address, 10 echoes) lost an echo: a loss at an earlier
hop is then a rate limit, since the clean last hop does not carry it. A site
item (WARNING) needs one lost echo among the site's addresses (4 x 20 in
Orlando, 2 x 20 in Miami). The control group (3 x 10) turns CRITICAL only
when all three addresses lose an echo.
"""

import argparse
from math import comb


def at_least(k, n, p):
    """P(at least k of n echoes lost), each lost with chance p."""
    return sum(comb(n, i) * p**i * (1 - p) ** (n - i) for i in range(k, n + 1))


def todays_states(p):
    clean = lambda n: (1 - p) ** n  # noqa: E731
    ctrl_bad = (1 - clean(10)) ** 3
    path_critical = 1 - clean(6 * 10)
    critical = 1 - (1 - ctrl_bad) * (1 - path_critical)
    site_warning = 1 - clean(6 * 20)
    degraded = (1 - critical) * site_warning
    return {"OK": 1 - critical - degraded, "DEGRADED": degraded, "CRITICAL": critical,
            "ORLANDO named": 1 - clean(4 * 20)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--background", type=float, default=0.5, help="background loss, %% (0.5)")
    ap.add_argument("--real", type=float, default=10, help="real loss to detect, %% (10)")
    a = ap.parse_args()
    bg, real = a.background / 100, a.real / 100

    print("Today's rule (one lost echo is loss) at %g %% background loss:" % a.background)
    for state, prob in todays_states(bg).items():
        print("  %-14s %5.1f %%   (%4.1f of 20 runs)" % (state, 100 * prob, 20 * prob))
    print()
    print("A series called lossy when at least K echoes are lost:")
    print("  %-8s %-3s %22s %22s" % ("echoes", "K", "false alarm at %g %%" % a.background,
                                     "detection at %g %%" % a.real))
    for n in (10, 20, 30, 40):
        for k in (1, 2, 3, 4):
            print("  %-8d %-3d %21.4f%% %21.2f%%" % (n, k, 100 * at_least(k, n, bg),
                                                    100 * at_least(k, n, real)))
    print()
    print("A run decides 6 address series of 20 and 6 last-hop series of 10; the")
    print("chance that chance alone calls any of them lossy, by K:")
    for k in (1, 2, 3, 4):
        clean = (1 - at_least(k, 20, bg)) ** 6 * (1 - at_least(k, 10, bg)) ** 6
        orlando = 1 - (1 - at_least(k, 20, real)) ** 4
        print("  K=%d: false alarm in %5.2f %% of runs; ORLANDO named at %g %% in %6.2f %%"
              % (k, 100 * (1 - clean), a.real, 100 * orlando))
    print()
    print("The same with a site decided on its addresses' echoes together (Orlando")
    print("4 x 20 = 80, Miami 2 x 20 = 40), by K:")
    for k in (2, 3, 4, 5, 6):
        false_site = 1 - (1 - at_least(k, 80, bg)) * (1 - at_least(k, 40, bg))
        print("  K=%d: a site falsely lossy in %6.3f %% of runs; ORLANDO named at %g %% in %6.2f %%"
              % (k, 100 * false_site, a.real, 100 * at_least(k, 80, real)))


if __name__ == "__main__":
    main()
