#!/usr/bin/env bash
# The ABI check against the repository's baseline: first the built library, then
# stand-ins built from scratch copies of brevio.h (tests/packaging/abi_stand_in.py):
# the header as it is must pass unchanged; with UserCashCheck's query_code made
# 64 bits wide the check must fail and name UserCashCheck; with one export added
# it must pass and report the addition.
#   abi_check_test.sh SOURCE_DIR LIBRARY SCRATCH_DIR CXX
set -euo pipefail
source_dir=$1 library=$2 scratch=$3 cxx=$4
check="$source_dir/scripts/check-abi"
"$check" "$library"

rm -rf "$scratch"
# Builds libbrevio.so.1 from the scratch copy in $scratch/$1 and runs the check
# with that copy's headers; prints the check's output, returns its status.
stand_in() {
  local dir="$scratch/$1"
  python3 "$source_dir/tests/packaging/abi_stand_in.py" "$dir/include/brevio.h" "$dir/exports.cpp" >/dev/null
  "$cxx" -g -O0 -shared -fPIC -I"$dir/include" -Wl,-soname,libbrevio.so.1 \
         -Wl,--version-script="$dir/brevio.map" "$dir/exports.cpp" -o "$dir/libbrevio.so.1"
  BREVIO_ABI_HEADERS="$dir/include" "$check" "$dir/libbrevio.so.1" 2>&1
}
copy() {
  mkdir -p "$scratch/$1/include"
  cp "$source_dir/include/brevio.h" "$scratch/$1/include/"
  cp "$source_dir/src/exports/brevio.map" "$scratch/$1/"
}
fail() {
  echo "FAILED: $1"
  echo "$2"
  exit 1
}

copy same
output=$(stand_in same) || fail "the unchanged header's stand-in fails the check" "$output"
grep -q "^ABI check passed: " <<<"$output" || fail "the unchanged header reports a change" "$output"

copy changed
sed -i 's/const char\* user_code, int32_t query_code/const char* user_code, int64_t query_code/' \
    "$scratch/changed/include/brevio.h"
grep -q "int64_t query_code" "$scratch/changed/include/brevio.h" || fail "the scratch edit did not apply" ""
if output=$(stand_in changed); then
  fail "the check passed a library whose UserCashCheck takes a 64-bit query_code" "$output"
fi
grep -q "ABI check FAILED: .* breaks the interface" <<<"$output" && grep -q "UserCashCheck" <<<"$output" ||
  fail "the check failed without naming UserCashCheck" "$output"

copy added
sed -i '/^int32_t BREVIO_CALL UserCashCheck/i int32_t BREVIO_CALL SMSPing(int32_t* value_out);' \
    "$scratch/added/include/brevio.h"
sed -i 's/^    UserLogin;/    UserLogin;\n    SMSPing;/' "$scratch/added/brevio.map"
output=$(stand_in added) || fail "the check fails a library that only adds an export" "$output"
grep -q "ABI check passed with additions" <<<"$output" && grep -q "SMSPing" <<<"$output" ||
  fail "the check did not report the added export" "$output"
echo "the ABI check passes the library, fails a changed export and reports an added one"
