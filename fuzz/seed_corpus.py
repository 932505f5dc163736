#!/usr/bin/env python3
"""Writes a starting corpus for each URL fuzz target from the conformance data.

    fuzz/seed_corpus.py OUT_FOLDER

Makes OUT_FOLDER/url_parse (inputs, and base + line feed + input),
OUT_FOLDER/url_setters (href + line feed + new value) and OUT_FOLDER/url_form
(form bodies), one file per case.
"""

import hashlib
import json
import pathlib
import sys

DATA = pathlib.Path(__file__).resolve().parent.parent / "tests" / "url" / "data"


def write(folder: pathlib.Path, text: str) -> None:
    raw = text.encode("utf-8", "surrogatepass")
    (folder / hashlib.sha1(raw).hexdigest()).write_bytes(raw)


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    folders = {name: out / name for name in ("url_parse", "url_setters", "url_form")}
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


if __name__ == "__main__":
    main()
