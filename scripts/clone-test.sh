#!/usr/bin/env bash
# Proves that the repository tests itself: clones the current commit into a
# new, empty temporary folder with nothing beside it, runs the README's test
# command (./scripts/test.sh) there and prints how long it took. Only
# committed work takes part. The folder is removed afterwards unless the
# run failed or KEEP=1 is set.
#
#   scripts/clone-test.sh           clones into $TMPDIR (or /tmp)
#   scripts/clone-test.sh --long    clones into a folder whose path has at
#                                   least 120 characters, as a clone in a deep
#                                   home folder may: nothing a test checks may
#                                   depend on where the clone is
set -euo pipefail
source_repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$source_repo" rev-parse HEAD)
long=0
case ${1:-} in
  --long) long=1 ;;
  "") ;;
  *) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac

folder=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-clone-test-XXXXXX")
clone=$folder/ostrel-directory
if [[ $long -eq 1 ]]; then
  while (( ${#clone} < 120 )); do
    clone=$(dirname "$clone")/a-folder-as-deep-as-a-home-folder-may-be/ostrel-directory
  done
  mkdir -p "$(dirname "$clone")"
fi
git clone --quiet --no-local --no-checkout "$source_repo" "$clone"
git -C "$clone" checkout --quiet "$commit"

started=$(date +%s)
status=0
(cd "$clone" && ./scripts/test.sh) || status=$?
echo "clone test of $commit: status $status after $(( $(date +%s) - started )) s in $clone (${#clone} characters)"
if [[ $status -eq 0 && ${KEEP:-0} != 1 ]]; then
  rm -rf "$folder"
fi
exit "$status"
