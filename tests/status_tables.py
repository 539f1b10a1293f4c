#!/usr/bin/env python3
"""The exit statuses of the Windows zip's README.txt say what the README's
table says: the same statuses 0 to 4, each beginning with the README's
meaning word for word (a user of either reads the same promise).

usage: status_tables.py README.md README-windows.txt
"""

import re
import sys


def words(text):
    return " ".join(text.split())


def readme_meanings(path):
    rows = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"^\| (\d) \| ([^|]*) \|", line)
        if m:
            rows[m.group(1)] = words(m.group(2))
    return rows


def zip_meanings(path):
    rows, last = {}, None
    for line in open(path, encoding="utf-8"):
        m = re.match(r"^  (\d)  (.*)$", line.rstrip("\n"))
        if m:
            last = m.group(1)
            rows[last] = m.group(2)
        elif last is not None and line.startswith("     ") and line.strip():
            rows[last] += " " + line.strip()
        else:
            last = None
    return {k: words(v) for k, v in rows.items()}


def main():
    readme, zipped = readme_meanings(sys.argv[1]), zip_meanings(sys.argv[2])
    problems = []
    if sorted(readme) != sorted(zipped) or not readme:
        problems.append(f"statuses {sorted(readme)} in the README, {sorted(zipped)} in the zip's")
    for status, meaning in sorted(readme.items()):
        if status in zipped and not zipped[status].startswith(meaning):
            problems.append(f"status {status}: the README says {meaning!r}, the zip's {zipped[status]!r}")
    for p in problems:
        print("FAIL", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
