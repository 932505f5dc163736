#!/usr/bin/python3
"""Splits Orca's debug log by the steps in steps.txt and prints, per step,
the lines Orca logged as speech (SPEECH OUTPUT) and where it put its locus
of focus. Usage: extract.py OUT_FOLDER"""
import pathlib
import re
import sys

out = pathlib.Path(sys.argv[1])
steps = [line.split(" ", 1) for line in (out / "steps.txt").read_text().splitlines()]
stamp = re.compile(r"^(\d\d:\d\d:\d\d\.\d{6}) - (.*)")
current = None
found = {name: [] for _, name in steps}
log = (out / "orca.log").read_text(errors="replace").splitlines()
for line in log:
    match = stamp.match(line)
    if not match:
        continue
    when, text = match.groups()
    for start, name in steps:
        if when >= start:
            current = name
    if current is None:
        continue
    if text.startswith("SPEECH OUTPUT:") or "FOCUS MANAGER: Changing locus of focus" in text:
        found[current].append(when + " " + text)
for _, name in steps:
    print("== " + name)
    for line in found[name]:
        print("   " + line)
