#!/usr/bin/python3
"""Checks the text reports that -show made of a lab run's English JSON report
in English, Portuguese and Spanish: each is a whole report in that language,
with every item of the assessment told in its words and none left in English
(Portuguese and Spanish), and no line of any is wider than 80 columns. With
--widths, only that last check, over any texts (a watch's record and the
reports of its full tests).

usage: check-show.py REPORT.json SHOWN-en.txt SHOWN-pt.txt SHOWN-es.txt
       check-show.py --widths TEXT...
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

# What Notepad, a mail or an 80-column terminal shows without breaking a line.
COLUMNS = 80


def too_wide(path):
    """The lines of the text at |path| wider than the page, as problems. A
    file's path that stands alone on its line is let pass: no line break may
    split it (the lab's own folders are long)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    return ["%s: line %d is %d columns wide: %s" % (path, n, len(line), line)
            for n, line in enumerate(lines, 1)
            if len(line) > COLUMNS and not re.fullmatch(r" */\S*", line)]


def main(report_path, *shown_paths):
    report = json.load(open(report_path))
    items = report.get("conclusions") or []
    problems = []
    for path in shown_paths:
        problems += too_wide(path)
    for lang, path in zip(("pt", "es"), shown_paths[1:]):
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


def widths(*paths):
    problems = [p for path in paths for p in too_wide(path)]
    for p in problems:
        print("FAIL width:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--widths":
        sys.exit(widths(*sys.argv[2:]))
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-2].split(": ", 1)[1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
