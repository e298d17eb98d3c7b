#!/usr/bin/python3
"""Validates hopwise-client JSON reports against the published schemas: a
run's report against docs/report.schema.json, a watch's record ("kind":
"watch") against docs/watch.schema.json.

usage: validate-report.py REPORT.json [REPORT.json ...]

Exits 0 when every report is valid, 1 otherwise, printing each violation.
Beyond the schema it checks what a schema cannot say: the document ends with
the closing brace and no newline, and every "ttls" list is ascending.
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator

DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs"
SCHEMA = DOCS / "report.schema.json"
WATCH_SCHEMA = DOCS / "watch.schema.json"


def extra_checks(doc, raw):
    problems = []
    if not raw.endswith(b"}"):
        problems.append("document does not end with '}' (no trailing newline allowed)")
    for group in ("control_targets", "targets"):
        for i, result in enumerate(doc.get(group) or []):
            ttls = (result.get("ping") or {}).get("ttls")
            if ttls and ttls != sorted(set(ttls)):
                problems.append(f"{group}[{i}].ping.ttls not ascending and distinct: {ttls}")
    return problems


def validator_for(path):
    schema = json.loads(path.read_text())
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


def watch_checks(doc):
    """What the watch record's schema cannot say: every target's lists hold
    one entry per minute, and no minute lost more than it sent."""
    problems = []
    n = doc.get("minutes")
    for i, t in enumerate(doc.get("targets") or []):
        for field in ("sent", "lost", "median_ms", "max_ms"):
            if len(t.get(field) or []) != n:
                problems.append(f"targets[{i}].{field} holds {len(t.get(field) or [])} entries, not minutes={n}")
        for m, (s, l) in enumerate(zip(t.get("sent") or [], t.get("lost") or [])):
            if l > s:
                problems.append(f"targets[{i}] minute {m}: lost {l} of {s} sent")
                break
    return problems


def main(paths):
    validators = {"report": validator_for(SCHEMA), "watch": validator_for(WATCH_SCHEMA)}
    failed = False
    for path in paths:
        raw = pathlib.Path(path).read_bytes()
        try:
            doc = json.loads(raw)
        except ValueError as e:
            print(f"{path}: not JSON: {e}")
            failed = True
            continue
        watch = isinstance(doc, dict) and doc.get("kind") == "watch"
        validator = validators["watch" if watch else "report"]
        problems = [
            f"{'/'.join(map(str, err.absolute_path)) or '(root)'}: {err.message}"
            for err in validator.iter_errors(doc)
        ] + (watch_checks(doc) if watch else extra_checks(doc, raw))
        for p in problems:
            print(f"{path}: {p}")
        failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
