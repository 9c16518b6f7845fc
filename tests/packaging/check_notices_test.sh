#!/usr/bin/env bash
# The kit's notices name everything its binaries carry, and the check notices a
# part that is missing: with the winpthreads part taken out of a copy of the
# notices, scripts/check-notices must fail and say so.
#   check_notices_test.sh SOURCE_DIR NOTICES_FILE SCRATCH_DIR MAP...
set -euo pipefail
source_dir=$1 notices=$2 scratch=$3
shift 3
check="$source_dir/scripts/check-notices"
"$check" "$notices" "$@"

rm -rf "$scratch"
mkdir -p "$scratch"
tr -d '\r' <"$notices" | grep -vx 'winpthreads' >"$scratch/notices-without-winpthreads.txt"
if output=$("$check" "$scratch/notices-without-winpthreads.txt" "$@" 2>&1); then
  echo "FAILED: the check passed notices that lack winpthreads:"
  echo "$output"
  exit 1
fi
grep -q "carries winpthreads, but .* does not name 'winpthreads'" <<<"$output" ||
  { echo "FAILED: the check failed for another reason:"; echo "$output"; exit 1; }
echo "the check fails notices that lack winpthreads"
