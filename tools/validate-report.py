#!/usr/bin/python3
"""Validates hopwise-client JSON reports against the published schema.

usage: validate-report.py REPORT.json [REPORT.json ...]

Exits 0 when every report is valid, 1 otherwise, printing each violation.
Beyond the schema it checks what a schema cannot say: the document ends with
the closing brace and no newline, and every "ttls" list is ascending.
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator

SCHEMA = pathlib.Path(__file__).resolve().parent.parent / "docs" / "report.schema.json"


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


def main(paths):
    schema = json.loads(SCHEMA.read_text())
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    failed = False
    for path in paths:
        raw = pathlib.Path(path).read_bytes()
        try:
            doc = json.loads(raw)
        except ValueError as e:
            print(f"{path}: not JSON: {e}")
            failed = True
            continue
        problems = [
            f"{'/'.join(map(str, err.absolute_path)) or '(root)'}: {err.message}"
            for err in validator.iter_errors(doc)
        ] + extra_checks(doc, raw)
        for p in problems:
            print(f"{path}: {p}")
        failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
