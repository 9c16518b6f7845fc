#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds the C++ consumer against it with
# find_package(brevio), and has it and the C exports send the same values to one
# gateway emulator: the C++ side in UTF-8, the C side in code page 949. The
# emulator's record of the two runs must hold the same request bytes.
# Usage: installed_cpp_test.sh BUILD_DIR SOURCE_DIR GATEWAY C_SENDER PORT
set -euo pipefail
build=$1 source=$2 gateway=$3 c_sender=$4 port=$5
scratch="$build/cpp-package-check"
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log"
cmake -S "$source/tests/consumer_cpp" -B "$scratch/consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$scratch/prefix" > "$scratch/configure.log"
cmake --build "$scratch/consumer" > "$scratch/build.log"

printf 'Kim 010 1234 5678 hello\n\xB1\xE8\xC3\xB6\xBC\xF6 011 222 3333 \xC8\xB8\xC0\xC7\n' \
  > "$scratch/list-cp949.txt"
printf 'Kim 010 1234 5678 hello\n\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98 011 222 3333 \xED\x9A\x8C\xEC\x9D\x98\n' \
  > "$scratch/list-utf8.txt"

record="$scratch/record.jsonl"
coproc GATEWAY { exec "$gateway" --listen "127.0.0.1:$port" --record "$record" --quiet; }
gateway_pid=$GATEWAY_PID
trap 'kill "$gateway_pid" 2>/dev/null || true' EXIT
read -r listening <&"${GATEWAY[0]}"
[[ $listening == "listening on 127.0.0.1:$port" ]] || { echo "gateway: $listening"; exit 1; }

"$c_sender" "$scratch/list-cp949.txt" 2> "$scratch/c.err"
BREVIO_GATEWAY="127.0.0.1:$port" BREVIO_LOG_DIR="" \
  "$scratch/consumer/cpp_consumer" "$scratch/list-utf8.txt" > "$scratch/cpp.out"
kill -TERM "$gateway_pid"
wait "$gateway_pid" || true
trap - EXIT

mapfile -t raw < <(grep -o '"raw":"[0-9a-f]*"' "$record")
count=${#raw[@]}
# Each side: 3 sends, 2 queries, a session of 2, two lists of 2.
if ((count != 22)); then
  echo "the gateway recorded $count requests, not 22"
  cat "$scratch/cpp.out"
  exit 1
fi
for ((i = 0; i < 11; i++)); do
  if [[ ${raw[i]} != "${raw[i + 11]}" ]]; then
    echo "request $((i + 1)) differs between the C exports and the C++ interface:"
    echo "C:   ${raw[i]}"
    echo "C++: ${raw[i + 11]}"
    exit 1
  fi
done
echo "the C++ consumer built from the installed package sent the C exports' 11 requests"
