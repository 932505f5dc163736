#!/usr/bin/env bash
# Proves that the repository tests itself: clones the current commit into a
# new, empty temporary folder with nothing beside it, runs the README's test
# command (./scripts/test.sh) there and prints how long it took. Only
# committed work takes part. The folder is removed afterwards unless the
# run failed or KEEP=1 is set.
set -euo pipefail
source_repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$source_repo" rev-parse HEAD)

folder=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-clone-test-XXXXXX")
clone=$folder/ostrel-directory
git clone --quiet --no-local --no-checkout "$source_repo" "$clone"
git -C "$clone" checkout --quiet "$commit"

started=$(date +%s)
status=0
(cd "$clone" && ./scripts/test.sh) || status=$?
echo "clone test of $commit: status $status after $(( $(date +%s) - started )) s in $clone"
if [[ $status -eq 0 && ${KEEP:-0} != 1 ]]; then
  rm -rf "$folder"
fi
exit "$status"
