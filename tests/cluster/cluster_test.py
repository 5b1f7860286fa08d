#!/usr/bin/env python3
"""The cluster under write load: scripts/cluster.sh starts haproxy, three candyworks-cloud instances
and PostgreSQL with a synchronous standby under pg_auto_failover, on loopback ports of its own; then

  failover  the primary is killed (kill -9 of its pg_autoctl and PostgreSQL) several times, each
            time once the old primary has rejoined as the standby: no acknowledged write is lost,
            and writes resume within 15 s of each kill (the figures are printed, with the median);
  instance  one instance is killed with kill -9: the others go on serving every client, the
            client's retry covers the requests that were in flight, nothing acknowledged is lost;
  rolling   every instance is restarted in turn: not one request fails.

Each step has its own time limit. The cluster is stopped at the end, whatever happened.

  tests/cluster/cluster_test.py --binary build/ci/src/app/candyworks-cloud [--failovers 5] [--keep]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import write_load  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLUSTER = os.path.join(ROOT, "scripts", "cluster.sh")
RESUME_LIMIT = 15.0  # seconds from a primary's death to the first write acknowledged after it


class Failed(Exception):
    pass


class Cluster:
    def __init__(self, folder, binary):
        self.folder = folder
        self.binary = binary

    def run(self, *args, timeout=60):
        command = [CLUSTER, args[0], "--dir", self.folder, "--binary", self.binary] + list(args[1:])
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failed("cluster.sh %s took more than %d s" % (" ".join(args), timeout))
        if done.returncode != 0:
            raise Failed("cluster.sh %s failed (%d):\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
        return done.stdout.strip()


def check_nothing_lost(load, step):
    problems = load.verify()
    if load.fatal:
        raise Failed("%s: writes failed for good: %s" % (step, "; ".join(load.fatal[:3])))
    if problems:
        raise Failed("%s: %d acknowledged writes lost, first: %s" % (step, len(problems), problems[0]))


def failovers(cluster, load, count):
    times = []
    for round_number in range(1, count + 1):
        cluster.run("wait-healthy", "120", timeout=130)
        time.sleep(1)  # writes flowing through both nodes' synchronous commit
        before = load.acked_count()
        killed_at = time.time()
        old = cluster.run("kill-primary", timeout=20)
        kill_done = time.time()
        deadline = killed_at + RESUME_LIMIT + 15
        resumed = None
        while time.time() < deadline:
            resumed = load.first_ack_sent_after(kill_done)
            if resumed is not None:
                break
            time.sleep(0.05)
        if resumed is None:
            raise Failed("failover %d: no write acknowledged within %.0f s of killing %s"
                         % (round_number, deadline - killed_at, old))
        seconds = resumed - killed_at
        times.append(seconds)
        print("failover %d: killed %s, writes resumed after %.2f s (new primary %s, %d writes acknowledged before)"
              % (round_number, old, seconds, cluster.run("primary"), before), flush=True)
        if seconds > RESUME_LIMIT:
            raise Failed("failover %d: writes resumed only after %.1f s" % (round_number, seconds))
        check_nothing_lost(load, "failover %d" % round_number)
        cluster.run("start-node", old, timeout=60)
    cluster.run("wait-healthy", "120", timeout=130)
    print("failover: writes resumed after %s s; median %.2f s, longest %.2f s, over %d failovers"
          % (", ".join("%.2f" % t for t in times), statistics.median(times), max(times), len(times)), flush=True)


def instance_killed(cluster, load):
    load.reset_failures()
    time.sleep(1)
    cluster.run("kill-instance", "2", timeout=40)
    killed_at = time.time()
    time.sleep(4)
    # Every client keeps being served: each worker has writes acknowledged 4 to 6 s after the kill.
    counts = {w.index: w.acked for w in load.workers}
    time.sleep(2)
    stalled = [i for i, n in counts.items() if load.workers[i].acked <= n]
    if stalled:
        raise Failed("instance: workers %s had no write acknowledged 4 to 6 s after the kill" % stalled)
    print("instance: killed instance 2; %d writes acknowledged in the 6 s after, %d failed attempts retried (%s)"
          % (load.acks_between(killed_at, killed_at + 6), load.failed_attempts(), load.failures), flush=True)
    check_nothing_lost(load, "instance")
    cluster.run("start-instance", "2", timeout=90)


def rolling_restart(cluster, load):
    time.sleep(1)
    load.reset_failures()
    started = time.time()
    before = load.acked_count()
    cluster.run("rolling-restart", timeout=180)
    time.sleep(1)
    failed = load.failed_attempts()
    print("rolling: every instance restarted in %.1f s; %d writes acknowledged meanwhile, %d failed requests"
          % (time.time() - started, load.acked_count() - before, failed), flush=True)
    if failed:
        raise Failed("rolling: %d requests failed during the rolling restart: %s" % (failed, load.failures))
    check_nothing_lost(load, "rolling")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--failovers", type=int, default=5)
    parser.add_argument("--workers", type=int, default=16)
    parser.add_argument("--keep", action="store_true", help="leave the cluster folder (logs) behind")
    options = parser.parse_args()

    def terminated(signum, frame):
        raise Failed("terminated by signal %d" % signum)

    # A time limit from outside (timeout, the test command's own end) still stops the cluster.
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    folder = tempfile.mkdtemp(prefix="candyworks-cluster.")
    cluster = Cluster(folder, os.path.abspath(options.binary))
    # Every worker signs up from the one loopback address.
    os.environ["CANDYWORKS_CLUSTER_INSTANCE_FLAGS"] = "--signup-burst 1000 --access-log off"
    load = None
    status = 1
    try:
        started = time.time()
        cluster.run("start", "--instances", "3", timeout=300)
        print("cluster started in %.1f s" % (time.time() - started), flush=True)
        port = int(cluster.run("haproxy-port"))
        load = write_load.Load("127.0.0.1", port, workers=options.workers)
        load.start()
        failovers(cluster, load, options.failovers)
        instance_killed(cluster, load)
        rolling_restart(cluster, load)
        load.stop()
        check_nothing_lost(load, "end")
        print("cluster: passed; %d writes acknowledged, every one read back" % load.acked_count())
        status = 0
    except Failed as e:
        print("cluster test FAILED: %s" % e, file=sys.stderr)
        print(subprocess.run([CLUSTER, "status", "--dir", folder], capture_output=True, text=True).stdout, file=sys.stderr)
        for name in ("monitor", "node1", "node2", "haproxy", "instance1", "instance2", "instance3"):
            log = os.path.join(folder, "logs", name + ".log")
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    tail = f.readlines()[-15:]
                print("--- last lines of %s.log\n%s" % (name, "".join(tail)), file=sys.stderr)
        options.keep = True
    finally:
        if load is not None:
            load.stop()
        subprocess.run([CLUSTER, "stop", "--dir", folder], timeout=120)
        if options.keep:
            print("cluster folder kept: %s" % folder, file=sys.stderr)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
