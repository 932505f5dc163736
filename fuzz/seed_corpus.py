#!/usr/bin/env python3
"""Adds the conformance data and the link tables to the fuzz corpora.

    fuzz/seed_corpus.py OUT_FOLDER

Writes OUT_FOLDER/url_parse (inputs, and base + line feed + input),
OUT_FOLDER/url_setters (href + line feed + new value), OUT_FOLDER/url_form
(form bodies) and OUT_FOLDER/deep_link (the links of the shell's link
tables), one file per case, named by its SHA-1 as libFuzzer names its own.
The kept corpora in fuzz/corpus started from this; run it again into them
when the data or the tables change, then minimise (fuzz/run.sh --minimize).
"""

import hashlib
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "url" / "data"
LINK_TABLES = ROOT / "tests" / "shell" / "links_test.cpp"


def write(folder: pathlib.Path, text: str) -> None:
    raw = text.encode("utf-8", "surrogatepass")
    (folder / hashlib.sha1(raw).hexdigest()).write_bytes(raw)


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    names = ("url_parse", "url_setters", "url_form", "deep_link")
    folders = {name: out / name for name in names}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)

    for case in json.loads((DATA / "urltestdata.json").read_text()):
        if not isinstance(case, dict):
            continue
        write(folders["url_parse"], case["input"])
        if case.get("base"):
            write(folders["url_parse"], case["base"] + "\n" + case["input"])
    setters = json.loads((DATA / "setters_tests.json").read_text())
    for name, cases in setters.items():
        if name == "comment":
            continue
        for case in cases:
            write(folders["url_setters"], case["href"] + "\n" + case["new_value"])
    for case in json.loads((DATA / "urlencoded-parser-data.json").read_text()):
        write(folders["url_form"], case["input"])
    # String literals of the link tables that are links (no escapes in them).
    for link in re.findall(r'"((?:ostrel|OSTREL):[^"\\]*)"', LINK_TABLES.read_text()):
        write(folders["deep_link"], link)


if __name__ == "__main__":
    main()
