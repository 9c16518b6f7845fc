#!/usr/bin/env python3
"""brevio-agent's throughput against `brevio batch` doing the same work in the same run.

    bench/agent_bench.py BUILD_DIR [--rows N] [--rounds R] [--quick] [--parts P,...]
                         [--delays D,...]

Against brevio-gateway on a free loopback port, in interleaved rounds (each
round runs every contender once; figures are the median of the rounds with
their range):

  * `brevio-agent run --drain` over N queued rows versus `brevio batch
    --connections K` over a list of the same N entries, at K = 8 and 32, with
    no reply delay and with a 5 ms one, for SQLite and PostgreSQL: rows/s and
    the ratio agent/batch. The baseline sends the same records, one connection
    per message, and keeps no state anywhere;
  * four agents on one PostgreSQL database at no delay: rows/s in total;
  * claiming with 1,000,000 finished rows in the table versus an empty one
    (N rows drained, rows/s and the ratio);
  * the agent's peak memory with 10,000 and with 1,000,000 rows queued (the
    agent runs for two seconds, then SIGTERM).

System calls per row are counted with `strace -f -c` beside the rates when
strace is installed, and the load average is printed beside the figures (the
machine may be shared). PostgreSQL runs from a cluster made for the run in a
temporary directory (as the postgres user when run as root); without it the
PostgreSQL points are skipped with a message.
"""

import argparse
import glob
import os
import pwd
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ENV = {name: value for name, value in os.environ.items() if not name.startswith("BREVIO_")}
ENV.update(BREVIO_USER="kim01", BREVIO_PASSWORD="s3cret")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


class Gateway:
    def __init__(self, exe, delay):
        args = [exe, "--listen", "127.0.0.1:0", "--quiet"]
        if delay:
            args += ["--delay", str(delay)]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        self.address = line.strip().split("listening on ")[1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()


class Postgres:
    def __init__(self):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        self.ok = bool(bins)
        if not self.ok:
            return
        self.bin = os.path.dirname(bins[-1])
        self.dir = tempfile.mkdtemp(prefix="brevio-pg-bench-")
        self.as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres")
            os.chown(self.dir, user.pw_uid, user.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        self.port = free_port()
        data = os.path.join(self.dir, "data")
        self.run(["initdb", "-D", data, "-U", "brevio", "-A", "trust", "-E", "UTF8",
                  "--locale=C", "--no-sync"])
        # Durable commits, as in production: fsync stays on.
        self.run(["pg_ctl", "-D", data, "-l", os.path.join(self.dir, "log"), "-w", "-o",
                  "-p %d -k %s -c listen_addresses=127.0.0.1 -c max_connections=100"
                  % (self.port, self.dir), "start"])
        self.count = 0

    def run(self, args):
        subprocess.run(self.as_user + [os.path.join(self.bin, args[0])] + args[1:], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def uri(self, db):
        return "postgresql://brevio@127.0.0.1:%d/%s" % (self.port, db)

    def sql(self, db, statement):
        subprocess.run([os.path.join(self.bin, "psql"), "-q", "-X", "-v", "ON_ERROR_STOP=1",
                        self.uri(db), "-c", statement], check=True, stdout=subprocess.DEVNULL)

    def fresh(self):
        self.count += 1
        db = "bench%d" % self.count
        self.sql("postgres", "CREATE DATABASE " + db)
        return db

    def stop(self):
        self.run(["pg_ctl", "-D", os.path.join(self.dir, "data"), "-m", "immediate", "-w",
                  "stop"])
        shutil.rmtree(self.dir, ignore_errors=True)


class Bench:
    def __init__(self, build, work, pg):
        self.agent = os.path.join(build, "agent", "brevio-agent")
        self.cli = os.path.join(build, "tools", "brevio")
        self.gateway_exe = os.path.join(build, "gateway", "brevio-gateway")
        self.work = work
        self.pg = pg
        self.strace = shutil.which("strace")

    def list_file(self, rows):
        path = os.path.join(self.work, "list-%d.txt" % rows)
        if not os.path.exists(path):
            with open(path, "w") as out:
                for i in range(rows):
                    out.write("K 010 %04d %04d row %d\n" % (1000 + i // 9000, 1000 + i % 9000, i))
        return path

    def store(self, kind, rows, finished=0):
        """A fresh outbox with `finished` accepted rows, then `rows` queued ones."""
        if kind == "sqlite":
            path = os.path.join(self.work, "outbox-%d.db" % time.monotonic_ns())
            uri = "sqlite:" + path
            subprocess.run([self.agent, "init", "--store", uri], check=True, env=ENV,
                           stdout=subprocess.DEVNULL)
            db = sqlite3.connect(path)
            with db:
                if finished:
                    db.execute("WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 "
                               "FROM n WHERE value < ?) INSERT INTO brevio_outbox (dest_no, "
                               "sender_no, message, state, outcome, code) SELECT "
                               "'010-1234-5678', '', 'old', 'accepted', 'accepted', 1 FROM n",
                               (finished,))
                db.execute("WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 "
                           "FROM n WHERE value < ? - 1) INSERT INTO brevio_outbox (dest_no, "
                           "sender_no, message) SELECT printf('010-%04d-%04d', 1000 + value / "
                           "9000, 1000 + value % 9000), '', 'row ' || value FROM n", (rows,))
            db.close()
            return uri
        db = self.pg.fresh()
        uri = self.pg.uri(db)
        subprocess.run([self.agent, "init", "--store", uri], check=True, env=ENV,
                       stdout=subprocess.DEVNULL)
        if finished:
            self.pg.sql(db, "INSERT INTO brevio_outbox (dest_no, sender_no, message, state, "
                            "outcome, code) SELECT '010-1234-5678', '', 'old', 'accepted', "
                            "'accepted', 1 FROM generate_series(1, %d)" % finished)
        self.pg.sql(db, "INSERT INTO brevio_outbox (dest_no, sender_no, message) SELECT "
                        "format('010-%%s-%%s', 1000 + i / 9000, 1000 + i %% 9000), '', 'row ' || "
                        "i FROM generate_series(0, %d - 1) AS i" % rows)
        # Every outbox starts from the same statistics state, full or empty: vacuumed
        # and analysed once filled, as autovacuum leaves a table at rest.
        self.pg.sql(db, "VACUUM ANALYZE brevio_outbox")
        return uri

    def timed(self, args, strace=False):
        if strace and self.strace:
            out = os.path.join(self.work, "strace.txt")
            args = [self.strace, "-f", "-c", "-o", out] + args
        start = time.monotonic()
        subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        took = time.monotonic() - start
        if strace and self.strace:
            with open(out) as f:
                total = [line for line in f if line.strip().endswith("total")]
            return int(total[0].split()[3]) if total else 0
        return took

    def agent_run(self, uri, gateway, k, agents=1):
        args = [self.agent, "run", "--drain", "--store", uri, "--gateway", gateway.address,
                "--connections", str(k), "--no-log"]
        start = time.monotonic()
        processes = [subprocess.Popen(args, env=ENV, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL) for _ in range(agents)]
        for process in processes:
            process.wait()
        return time.monotonic() - start

    def batch_run(self, rows, gateway, k):
        return self.timed([self.cli, "batch", self.list_file(rows), "--utf8", "--connections",
                           str(k), "--gateway", gateway.address, "--no-log"])


def spread(values, digits=0):
    values = sorted(values)
    return "%.*f (%.*f to %.*f)" % (digits, statistics.median(values), digits, values[0], digits,
                                    values[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="one round, fewer rows")
    parser.add_argument("--parts", default="rates,calls,agents,claim,memory",
                        help="what to run, comma-separated: rates (agent/batch), calls (system "
                             "calls), agents (four on PostgreSQL), claim (1,000,000 finished "
                             "rows), memory")
    parser.add_argument("--delays", default="0,5", help="reply delays in ms for the rates")
    options = parser.parse_args()
    # SIGTERM ends the run through the clean-up below, which stops the servers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if options.quick:
        options.rows, options.rounds = 2000, 1
    work = tempfile.mkdtemp(prefix="brevio-agent-bench-")
    pg = Postgres()
    if not pg.ok:
        print("PostgreSQL is not installed: its points are skipped")
    bench = Bench(os.path.abspath(options.build), work, pg)
    kinds = ["sqlite"] + (["postgresql"] if pg.ok else [])
    n = options.rows
    try:
        print("N = %d rows, %d interleaved rounds; %s" % (n, options.rounds, load()))
        print("%-11s %5s %3s  %-28s %-28s %s" % ("store", "delay", "K", "agent rows/s",
                                                   "batch rows/s", "agent/batch"))
        parts = options.parts.split(",")
        for delay in [int(d) for d in options.delays.split(",")] if "rates" in parts else []:
            gateway = Gateway(bench.gateway_exe, delay)
            for kind in kinds:
                for k in (8, 32):
                    agent_rates, batch_rates, ratios = [], [], []
                    for _ in range(options.rounds):
                        uri = bench.store(kind, n)
                        a = n / bench.agent_run(uri, gateway, k)
                        b = n / bench.batch_run(n, gateway, k)
                        agent_rates.append(a)
                        batch_rates.append(b)
                        ratios.append(a / b)
                    print("%-11s %3d ms %3d  %-28s %-28s %s" % (
                        kind, delay, k, spread(agent_rates), spread(batch_rates),
                        spread(ratios, 2)))
            gateway.stop()
        print(load())

        gateway = Gateway(bench.gateway_exe, 0)
        if "calls" not in parts:
            pass
        elif bench.strace:
            rows = min(n, 2000)
            for kind in kinds:
                uri = bench.store(kind, rows)
                calls = bench.timed([bench.agent, "run", "--drain", "--store", uri, "--gateway",
                                     gateway.address, "--connections", "8", "--no-log"], True)
                base = bench.timed([bench.cli, "batch", bench.list_file(rows), "--utf8",
                                    "--connections", "8", "--gateway", gateway.address,
                                    "--no-log"], True)
                print("system calls per row, K = 8, %s: agent %.1f, batch %.1f" % (
                    kind, calls / rows, base / rows))
        else:
            print("strace is not installed: no system call counts")

        if pg.ok and "agents" in parts:
            totals = []
            for _ in range(options.rounds):
                uri = bench.store("postgresql", 4 * n)
                totals.append(4 * n / bench.agent_run(uri, gateway, 32, agents=4))
            print("four agents on one PostgreSQL, K = 32 each, no delay: %s rows/s in total; %s"
                  % (spread(totals), load()))

        finished = 1000000 if not options.quick else 100000
        for kind in kinds if "claim" in parts else []:
            empty, full, ratios = [], [], []
            for _ in range(options.rounds):
                e = n / bench.agent_run(bench.store(kind, n), gateway, 8)
                f = n / bench.agent_run(bench.store(kind, n, finished), gateway, 8)
                empty.append(e)
                full.append(f)
                ratios.append(f / e)
            print("%s, K = 8: %s rows/s with %d finished rows in the table, %s with none; "
                  "ratio %s" % (kind, spread(full), finished, spread(empty), spread(ratios, 2)))

        for kind in kinds if "memory" in parts else []:
            sizes = []
            for queued in (10000, 1000000 if not options.quick else 100000):
                uri = bench.store(kind, queued)
                process = subprocess.Popen([bench.agent, "run", "--store", uri, "--gateway",
                                            gateway.address, "--connections", "8", "--no-log"],
                                           env=ENV, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL)
                process.stdout.readline()
                time.sleep(2)  # the agent sends for two seconds, then is stopped
                process.send_signal(signal.SIGTERM)
                _, _, usage = os.wait4(process.pid, 0)
                sizes.append("%d rows queued: %.1f MB" % (queued, usage.ru_maxrss / 1024))
            print("%s agent peak memory: %s" % (kind, ", ".join(sizes)))
        gateway.stop()
        print(load())
    finally:
        if pg.ok:
            pg.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
