#!/bin/sh
# Runs one URL fuzz target for a while from the seeded corpus, with its
# dictionary, and prints libFuzzer's closing figures (exec count included).
#   fuzz/run.sh BUILD_DIR ENTRY SECONDS     e.g. fuzz/run.sh build/fuzz url_setters 600
set -eu
build=$1
entry=$2
seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
corpus=$build/fuzz/corpus
[ -d "$corpus/$entry" ] || python3 "$here/seed_corpus.py" "$corpus"
exec "$build/fuzz/${entry}_fuzzer" -dict="$here/$entry.dict" -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="$build/fuzz/$entry-" "$corpus/$entry"
