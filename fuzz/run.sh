#!/bin/sh
# Runs one fuzz target from its kept corpus, with its dictionary.
#
#   fuzz/run.sh BUILD_DIR ENTRY SECONDS    fuzz for SECONDS; new inputs are
#       added to fuzz/corpus/ENTRY, and the run's executions to
#       fuzz/executions.tsv; prints the executions of the run and in total
#   fuzz/run.sh --minimize BUILD_DIR ENTRY  shrinks fuzz/corpus/ENTRY to the
#       smallest set with the same coverage
#   fuzz/run.sh --check BUILD_DIR ENTRY SECONDS   a short run that changes
#       nothing in the repository (the test command's)
#
# ENTRY is url_parse, url_setters, url_form or deep_link. A finding stops the
# run with the target's report; the input is kept as BUILD_DIR/fuzz/ENTRY-*.
set -eu
mode=grow
case ${1-} in
  --minimize) mode=minimize; shift ;;
  --check) mode=check; shift ;;
esac
[ $# -ge 2 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
build=$1
entry=$2
seconds=${3-0}
here=$(cd "$(dirname "$0")" && pwd)
target=$build/fuzz/${entry}_fuzzer
corpus=$here/corpus/$entry
[ -x "$target" ] || { echo "no fuzz target $target: build it first" >&2; exit 2; }
[ -d "$corpus" ] || { echo "no corpus $corpus" >&2; exit 2; }
dict=
[ -f "$here/$entry.dict" ] && dict=-dict=$here/$entry.dict
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $mode in
  minimize)
    mkdir "$scratch/min"
    "$target" -merge=1 $dict "$scratch/min" "$corpus" >"$scratch/log" 2>&1 ||
      { cat "$scratch/log" >&2; exit 1; }
    rm -f "$corpus"/*
    cp "$scratch/min"/* "$corpus"/
    echo "$entry: $(ls "$corpus" | wc -l) inputs after minimising"
    exit 0 ;;
  check)
    # New inputs go to the scratch folder, listed first; the corpus is read.
    mkdir "$scratch/new"
    exec "$target" $dict -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$scratch/new" "$corpus" ;;
esac

# Interrupted (Ctrl+C), the target stops with its figures, which still count.
trap : INT
status=0
started=$(date +%s)
"$target" $dict -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/$entry-" "$corpus" 2>&1 | tee "$scratch/log" || true
grep -q -e '^Done [0-9]* runs' -e 'libFuzzer: run interrupted' "$scratch/log" || status=1
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/log" | tail -n 1)
if grep -q '^OSTREL_FUZZ_SANITIZERS:BOOL=OFF' "$build/CMakeCache.txt"; then
  kind=plain
else
  kind=asan+ubsan
fi
ledger=$here/executions.tsv
[ -f "$ledger" ] || printf 'date\tentry\tbuild\tseconds\texecutions\tfinding\n' >"$ledger"
finding=none
[ $status -eq 0 ] || finding=yes
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" "$entry" "$kind" \
  "$(($(date +%s) - started))" \
  "${runs:-0}" "$finding" >>"$ledger"
total=$(awk -F '\t' -v e="$entry" '$2 == e { n += $5 } END { print n + 0 }' "$ledger")
echo "$entry: $runs executions in this run ($kind), $total in total; $(ls "$corpus" | wc -l) inputs in the corpus"
exit $status
