#!/usr/bin/python3
"""Checks the text reports that -show made of a lab run's English JSON report
in Portuguese and Spanish: each is a whole report in that language, with
every item of the assessment told in its words and none left in English.

usage: check-show.py REPORT.json SHOWN-pt.txt SHOWN-es.txt
"""
import json
import re
import sys

# The heading of the assessment and the words for the overall states.
WORDS = {
    "pt": ("4. LAUDO - LEIA ESTA PARTE", "ESTADO GERAL: ",
           {"OK": "OK", "DEGRADED": "DEGRADADO", "CRITICAL": "CRITICO"}),
    "es": ("4. EVALUACION - LEA ESTA PARTE", "ESTADO GENERAL: ",
           {"OK": "OK", "DEGRADED": "DEGRADADO", "CRITICAL": "CRITICO"}),
}


def main(report_path, *shown_paths):
    report = json.load(open(report_path))
    items = report.get("conclusions") or []
    problems = []
    for lang, path in zip(("pt", "es"), shown_paths):
        text = open(path, encoding="utf-8").read()
        heading, state_label, states = WORDS[lang]
        if heading not in text:
            problems.append(f"{lang}: no heading {heading!r}")
        if state_label + states[report["overall_state"]] not in text:
            problems.append(f"{lang}: no overall state {states[report['overall_state']]}")
        if "%!" in text:
            problems.append(f"{lang}: a text whose values do not fit it")
        numbered = re.findall(r"^  (\d+)\. \[", text, re.M)
        if len(numbered) != len(items):
            problems.append(f"{lang}: {len(numbered)} items shown, {len(items)} in the report")
        # The assessment wraps its texts: compared with the line ends gone.
        flat = " ".join(text.split())
        for item in items:
            for key in ("title", "what_it_means", "what_to_do"):
                if " ".join(item[key].split()) in flat:
                    problems.append(f"{lang}: left in English: {item[key]!r}")
    for p in problems:
        print("FAIL -show:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
