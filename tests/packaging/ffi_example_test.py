"""Runs one of the FFI examples (examples/python, examples/csharp) against the
test build of the library and the real gateway emulator, and checks what the
example printed and what the gateway recorded: every family of exports, with
the Korean texts arriving as the emulator decodes them from code page 949.

    ffi_example_test.py GATEWAY PORT SCRATCH_DIR -- COMMAND...
"""
import json
import os
import subprocess
import sys

EXPECTED_OUTPUT = [
    "SMSUnitSend: 1 (sent)",
    "SMSConnect: 0 connected",
    "SMSSend 1/2: 1 1 998",
    "SMSSend 2/2: 1 2 997",
    "SMSBatchSend: 1",
    "UserLogin: 1 Kim Trading 02-555-0101 995 50000",
    "UserCashCheck: 1 995 50000",
]
# kind, destination, name, message, member number (None: not a message)
EXPECTED_REQUESTS = [
    ("bC", "010-1234-5678", "김철수", "안녕하세요", 7),
    ("UC", "010-1111-0000", "이영희", "회의는 10시입니다", 101),
    ("short", "010-2222-0000", "박지훈", "회의는 10시입니다", 102),
    ("BC", "010-3333-4444", "최민호", "내일 뵙겠습니다", 200),
    ("BC", "010-5555-6666", "Lee", "see you", 201),
    ("aC", None, None, None, None),
    ("JC", None, None, None, None),
]


def main():
    gateway, port, scratch = sys.argv[1:4]
    assert sys.argv[4] == "--"
    command = sys.argv[5:]
    os.makedirs(scratch, exist_ok=True)
    accounts = os.path.join(scratch, "accounts.txt")
    record = os.path.join(scratch, "record.jsonl")
    with open(accounts, "w", encoding="utf-8") as f:
        f.write('kim01  s3cret  "Kim Trading"  02-555-0101  1000  50000\n')
    if os.path.exists(record):
        os.unlink(record)

    server = subprocess.Popen(
        [gateway, "--listen", f"127.0.0.1:{port}", "--listen", f"127.0.0.2:{port}",
         "--accounts", accounts, "--record", record, "--quiet", "--no-raw"],
        stdout=subprocess.PIPE, text=True)
    try:
        for _ in range(2):
            line = server.stdout.readline().strip()
            if not line.startswith("listening on "):
                sys.exit(f"the gateway did not start: {line!r}")
        run = subprocess.run(command, capture_output=True, text=True, timeout=30)
    finally:
        server.terminate()
        server.communicate(timeout=10)

    failures = []
    output = run.stdout.splitlines()
    if run.returncode != 0:
        failures.append(f"the example exited with {run.returncode}: {run.stderr}")
    if output != EXPECTED_OUTPUT:
        failures.append("the example printed:\n  " + "\n  ".join(output) +
                        "\nnot:\n  " + "\n  ".join(EXPECTED_OUTPUT))
    with open(record, encoding="utf-8") as f:
        requests = [json.loads(line) for line in f]
    seen = [(r["kind"], r.get("dest"), r.get("name"), r.get("message"), r.get("member_no"))
            for r in requests]
    if seen != EXPECTED_REQUESTS:
        failures.append(f"the gateway recorded:\n  {seen}\nnot:\n  {EXPECTED_REQUESTS}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{command[0]}: {len(output)} results as expected, {len(requests)} requests recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
