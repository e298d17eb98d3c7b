#!/usr/bin/env python3
"""Holds the units of src/ to the layer order of src/diag/layers.txt.

Every #include "diag/..." of a program unit (tests and test.h aside) must
go to its own layer or a lower one, and the units must include each other
in no circle. Each fault is printed as FILE:LINE with what is wrong; the
status is 1 when there is one. A unit missing from the table is a fault
too, so that the table stays whole.

  check-layers.py SOURCE_DIR [--expect FILE]

With --expect, the faults printed must be those of FILE, line for line:
the check's own test, on a tree made to have them.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"diag/([A-Za-z0-9_]+)\.(?:h|inc)"')


def read_layers(table):
    layers = {}  # unit -> (rank, layer)
    for number, line in enumerate(table.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        rank, layer, *units = line.split()
        for unit in units:
            if unit in layers:
                sys.exit(f"{table}:{number}: {unit} is listed twice")
            layers[unit] = (int(rank), layer)
    return layers


def program_files(root):
    files = sorted((root / "src/diag").glob("*.h"))
    files += sorted((root / "src/diag").glob("*.cc"))
    files += sorted((root / "src/diag").glob("*.inc"))
    files.append(root / "src/main.cc")
    return [f for f in files
            if not f.name.endswith("_test.cc") and f.name != "test.h"]


def unit_of(path):
    return path.stem


def find_circles(edges):
    """One circle in each group of units that include each other in a
    circle (a strongly connected component of |edges|)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def strongconnect(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for to in sorted(edges.get(unit, {})):
            if to not in index:
                strongconnect(to)
                low[unit] = min(low[unit], low[to])
            elif to in on_stack:
                low[unit] = min(low[unit], index[to])
        if low[unit] == index[unit]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == unit:
                    break
            if len(group) > 1:
                groups.append(group)

    for unit in sorted(edges):
        if unit not in index:
            strongconnect(unit)

    circles = []
    for group in groups:
        start = min(group)
        # A shortest way back to |start| inside its group.
        came_from, frontier = {start: None}, [start]
        while frontier and start not in [t for u in frontier for t in edges.get(u, {})]:
            nxt = []
            for u in frontier:
                for to in sorted(edges.get(u, {})):
                    if to in group and to not in came_from:
                        came_from[to] = u
                        nxt.append(to)
            frontier = nxt
        last = next(u for u in frontier if start in edges.get(u, {}))
        way = [start]
        while last is not None and last != start:
            way.insert(1, last)
            last = came_from[last]
        circles.append(way + [start])
    return sorted(circles)


def main():
    args = sys.argv[1:]
    expect = None
    if len(args) == 3 and args[1] == "--expect":
        expect = pathlib.Path(args[2]).read_text().splitlines()
        args = args[:1]
    if len(args) != 1:
        sys.exit(__doc__)
    root = pathlib.Path(args[0])
    table = root / "src/diag/layers.txt"
    layers = read_layers(table)
    faults = []
    edges = {}  # unit -> {included unit: "file:line"}
    for path in program_files(root):
        unit = unit_of(path)
        where_unit = path.relative_to(root)
        if unit not in layers:
            faults.append(f"{where_unit}: unit {unit} has no layer in {table.relative_to(root)}")
            continue
        rank, layer = layers[unit]
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            to = m.group(1)
            where = f"{where_unit}:{number}"
            if to not in layers:
                faults.append(f"{where}: includes {to}, which has no layer")
                continue
            if to != unit:  # a unit's .cc includes its own header
                edges.setdefault(unit, {}).setdefault(to, where)
            to_rank, to_layer = layers[to]
            if to_layer == layer:
                continue
            if to_rank > rank:
                faults.append(f"{where}: {unit} ({layer}) includes {to} "
                              f"({to_layer}), a higher layer")
            elif to_rank == rank:
                faults.append(f"{where}: {unit} ({layer}) includes {to} "
                              f"({to_layer}), a layer beside its own")
    for circle in find_circles(edges):
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(circle, circle[1:])]
        faults.append("a circle of includes: " + ", ".join(steps))
    for fault in faults:
        print(fault)
    if expect is not None:
        if faults == expect:
            return 0
        print("expected instead:", *expect, sep="\n  ")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
