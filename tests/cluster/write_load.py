"""Write load through haproxy, the way the game's clients write their saves.

Each worker signs up one anonymous account, then PUTs its record again and again with a counter
that goes up by one each time, one request at a time on a keep-alive connection. A write that fails
is sent again the way the game's client does it (src/platform/cloud/request_queue.cpp): a connection
that broke off is tried once more at once on a fresh one; then a transient failure (no answer, a
timeout, 408, 429, 5xx) waits a capped exponential backoff, 100 ms doubling up to 5 s, shortened by
up to a fifth at random, and at least what a Retry-After asks (within the cap). Every acknowledged
write (200) is recorded with when its last attempt was sent and answered; verify() then reads every
record back and checks it holds at least the last acknowledged counter.
"""

import http.client
import json
import random
import collections
import threading
import time

REQUEST_TIMEOUT = 5.0  # seconds, the client's read timeout
# Between one acknowledged save and the next. A player saves far more rarely; this keeps every
# worker with a write in flight most of the time without taking the machine from the test
# command's other steps.
PAUSE = 0.01
INITIAL_DELAY = 0.1
MAX_DELAY = 5.0
JITTER = 0.2


def delay_after(failures):
    delay = INITIAL_DELAY
    for _ in range(1, failures):
        if delay >= MAX_DELAY:
            break
        delay *= 2
    return min(delay, MAX_DELAY)


class Reply:
    def __init__(self, status=0, body=b"", retry_after=None, lost=False, error=""):
        self.status = status
        self.body = body
        self.retry_after = retry_after
        self.lost = lost  # the connection broke off (reset, closed before an answer)
        self.error = error

    def answered(self):
        return self.status != 0

    def transient(self):
        return not self.answered() or self.status in (408, 429) or self.status >= 500

    def describe(self):
        return str(self.status) if self.answered() else (self.error or "no answer")


class Connection:
    """One keep-alive connection, opened again after any failure."""

    def __init__(self, host, port):
        self.host, self.port = host, port
        self.conn = None

    def send(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection(self.host, self.port, timeout=REQUEST_TIMEOUT)
            self.conn.request(method, path, body=body, headers=headers)
            response = self.conn.getresponse()
            data = response.read()
            retry_after = response.getheader("Retry-After")
            if response.getheader("Connection", "").lower() == "close":
                self.close()
            return Reply(response.status, data, float(retry_after) if retry_after and retry_after.isdigit() else None)
        except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError,
                http.client.BadStatusLine) as e:
            self.close()
            return Reply(lost=True, error=type(e).__name__)
        except OSError as e:  # refused, timed out
            self.close()
            return Reply(error=type(e).__name__)

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


class Stopped(Exception):
    pass


class Worker:
    def __init__(self, load, index):
        self.load = load
        self.index = index
        self.conn = Connection(load.host, load.port)
        self.uid = None
        self.token = None
        self.counter = 0
        self.acked = 0  # the last acknowledged counter
        self.rand = random.Random(index)
        self.history = collections.deque(maxlen=12)  # the last attempts, to tell what happened

    def recent(self):
        for _ in range(10):
            try:
                return list(self.history)
            except RuntimeError:  # the worker appended meanwhile
                pass
        return []

    def call(self, method, path, body=None, token=None, retry=True):
        """Sends until answered with success, or a failure that is not transient."""
        failures = 0
        repeated_at_once = False
        while True:
            if self.load.stopping.is_set():
                raise Stopped()
            sent = time.time()
            reply = self.conn.send(method, path, body, token)
            self.history.append("%s n=%d sent %.3f answered %.3f: %s"
                                % (method, self.counter, sent, time.time(), reply.describe()))
            if reply.answered() and 200 <= reply.status < 300:
                return reply, sent
            self.load.note_failure(reply)
            if reply.lost and not repeated_at_once:
                repeated_at_once = True
                continue
            if not retry or not reply.transient():
                raise RuntimeError("%s %s failed: %s %s" % (method, path, reply.describe(), reply.body[:200]))
            failures += 1
            delay = delay_after(failures)
            delay -= delay * self.rand.uniform(0, JITTER)
            if reply.retry_after is not None:
                delay = max(delay, min(reply.retry_after, MAX_DELAY))
            self.load.stopping.wait(delay)

    def sign_up(self):
        reply, _ = self.call("POST", "/v1/accounts/anonymous")
        account = json.loads(reply.body)
        self.uid, self.token = account["uid"], account["token"]

    def run(self):
        try:
            while not self.load.stopping.is_set():
                self.counter += 1
                body = json.dumps({"n": self.counter, "worker": self.index, "coins": self.counter * 7})
                _, sent = self.call("PUT", "/v1/data/users/" + self.uid, body, self.token)
                self.acked = self.counter
                self.load.note_ack(sent, time.time())
                self.load.stopping.wait(PAUSE)
        except Stopped:
            pass
        except Exception as e:  # a failure the client would not retry: the run fails
            self.load.fatal.append("worker %d: %s" % (self.index, e))


class Load:
    def __init__(self, host, port, workers=16):
        self.host, self.port = host, port
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.acks = []  # (sent, answered) of every acknowledged write
        self.failures = {}  # what failed attempts got, counted
        self.fatal = []
        self.workers = [Worker(self, i) for i in range(workers)]
        self.threads = []

    def note_ack(self, sent, answered):
        with self.lock:
            self.acks.append((sent, answered))

    def note_failure(self, reply):
        with self.lock:
            key = reply.describe()
            self.failures[key] = self.failures.get(key, 0) + 1

    def failed_attempts(self):
        with self.lock:
            return sum(self.failures.values())

    def reset_failures(self):
        with self.lock:
            self.failures = {}

    def start(self):
        for w in self.workers:
            w.sign_up()
        self.threads = [threading.Thread(target=w.run, daemon=True) for w in self.workers]
        for t in self.threads:
            t.start()

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(REQUEST_TIMEOUT + MAX_DELAY + 5)

    def acked_count(self):
        with self.lock:
            return len(self.acks)

    def first_ack_sent_after(self, moment):
        """When the first write sent at or after `moment` was acknowledged (None if none yet)."""
        with self.lock:
            answers = [answered for sent, answered in self.acks if sent >= moment]
        return min(answers) if answers else None

    def acks_between(self, start, end):
        with self.lock:
            return sum(1 for sent, answered in self.acks if start <= answered < end)

    def verify(self, deadline_seconds=60):
        """Reads every record back; returns a list of problems (empty: nothing acknowledged was lost)."""
        problems = []
        reader = Worker(self, -1)
        reader.load = _Reading(deadline_seconds)
        for w in self.workers:
            if w.uid is None:
                continue
            # What was acknowledged before the read was sent; the worker may be writing on.
            acked = w.acked
            try:
                reply, _ = reader.call("GET", "/v1/data/users/" + w.uid, token=w.token)
                n = json.loads(reply.body).get("n", 0)
            except Exception as e:
                problems.append("uid %s: cannot read it back: %s" % (w.uid, e))
                continue
            if n < acked:
                problems.append("uid %s: holds %d, but %d was acknowledged; its last attempts:\n  %s"
                                % (w.uid, n, acked, "\n  ".join(w.recent())))
            elif n > w.counter:
                problems.append("uid %s: holds %d, more than was ever sent (%d)" % (w.uid, n, w.counter))
        return problems


class _Reading:
    """The verifying reader's own stop switch: it gives up after a deadline, not on the load's stop."""

    def __init__(self, seconds):
        self.end = time.time() + seconds
        self.stopping = self

    def is_set(self):
        return time.time() > self.end

    def wait(self, delay):
        time.sleep(delay)

    def note_failure(self, reply):
        pass


def main():
    """write_load.py HOST PORT STOP_FILE: writes until STOP_FILE exists, then reads every record back.
    Prints the longest stretch without an acknowledged write; exits 1 if anything acknowledged is lost."""
    import os
    import sys

    host, port, stop_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    load = Load(host, port, workers=8)
    load.start()
    print("write_load: writing through %s:%d" % (host, port), flush=True)
    limit = time.time() + 600
    while not os.path.exists(stop_file) and time.time() < limit:
        time.sleep(0.1)
    load.stop()
    answers = sorted(answered for _, answered in load.acks)
    gap = max((b - a for a, b in zip(answers, answers[1:])), default=0)
    problems = load.verify()
    print("write_load: %d writes acknowledged, longest stretch without one %.2f s, %d failed attempts retried"
          % (len(answers), gap, load.failed_attempts()), flush=True)
    for problem in load.fatal + problems[:5]:
        print("write_load: " + problem, flush=True)
    return 1 if load.fatal or problems or not answers else 0


if __name__ == "__main__":
    raise SystemExit(main())
