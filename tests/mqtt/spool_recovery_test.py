#!/usr/bin/env python3
"""rv7316e-cli poll --mqtt --spool on what a spool directory, a disk or a
second poller can do to it, against rv7316e-sim and Debian's mosquitto
started here on a free loopback port (the helpers of mqtt_poll_test.py).

- A spool directory left hostile (a huge sequence, a wrap, a gap,
  repeated sequences, lines out of order, an empty or torn marker, a file
  of garbage): the run ends, every stored reading reaches the broker once,
  and a second run sends none of them again.
- A spool on a full disk (a small tmpfs in the test's own mount namespace;
  root only): the run ends with status 6, and once there is room every row
  of the CSV log reaches the broker.
- A record of what was acknowledged that cannot be written: said once,
  and polling goes on.
- A second poller on a held spool or log against a gateway that serves one
  connection at a time: refused with status 1 before it connects, so the
  first poller never loses its port.

Usage: spool_recovery_test.py CLI SIM [unittest arguments]
"""

import ctypes
import json
import os
import re
import subprocess
import sys
import unittest

import mqtt_poll_test as base
from mqtt_poll_test import PollerTest, Process, Subscriber, read, wait_until

EXIT_USAGE = 1
EXIT_OUTPUT = 6


def reading(n, address=1):
    """A stored reading's JSON line, told apart by its time."""
    return json.dumps({"time": "2026-01-01T00:00:%02d.000+00:00" % n, "address": address, "result": "reply",
                       "moisture": 30.0 + n}, separators=(",", ":"))


def line(sequence, n, prefix):
    return "%d\t%s/1/state\t%s\n" % (sequence, prefix, reading(n))


def slot(value):
    """The marker's slot: 20 digits, a space, their FNV-1a hash."""
    digits = "%020d" % value
    check = 2166136261
    for c in digits.encode():
        check = ((check ^ c) * 16777619) & 0xFFFFFFFF
    return "%s %08x\n" % (digits, check)


FIRST = "%020d.spool" % 1

# name: (files of the spool directory as a function of the topic prefix,
#        the stored readings that wait, by n)
HOSTILE = {
    "huge_sequence": (lambda p: {FIRST: line(1, 1, p) + line(2, 2, p) + line(18446744073709551615, 3, p)}, [1, 2, 3]),
    "wrap": (lambda p: {FIRST: line(1, 1, p) + line(18446744073709551615, 2, p) + line(0, 3, p) + line(1, 4, p)},
             [1, 2, 3, 4]),
    "gap": (lambda p: {"%020d.spool" % 10: line(10, 1, p) + line(100000, 2, p)}, [1, 2]),
    "duplicate_sequences": (lambda p: {FIRST: line(1, 1, p) + line(2, 2, p) + line(2, 2, p) + line(2, 3, p)},
                            [1, 2, 3]),
    "out_of_order": (lambda p: {FIRST: line(1, 1, p) + line(3, 2, p) + line(2, 3, p)}, [1, 2, 3]),
    "empty_marker": (lambda p: {FIRST: line(1, 1, p) + line(2, 2, p), "acknowledged": ""}, [1, 2]),
    "torn_marker": (lambda p: {FIRST: line(1, 1, p) + line(2, 2, p) + line(3, 3, p),
                               "acknowledged": slot(1) + slot(2)[:9]}, [2, 3]),
    "file_of_garbage": (lambda p: {FIRST: "not\ta reading\n\x00\x01\x02\n", "%020d.spool" % 3: line(3, 1, p)}, [1]),
}


class HostileSpool(PollerTest):
    def run_on(self, name):
        files, waiting = HOSTILE[name]
        broker = self.broker()
        self.simulator("--sensors", "1")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        spool = os.path.join(self.directory, "spool")
        os.mkdir(spool)
        for file, contents in files(self.prefix).items():
            with open(os.path.join(spool, file), "w") as f:
                f.write(contents)
        stored = [json.loads(reading(n))["time"] for n in waiting]

        def arrived():
            return [s["time"] for s in self.states(subscriber).get(1, []) if s["time"] in stored]

        for runs, run in enumerate(("first", "second"), 1):
            poll = self.publishing(broker, "--addresses", "1", "--spool", spool, "--count", "2", name=run)
            self.assertEqual(poll.wait(30), 0, self.errors(run))
            # Two new readings a run.
            wait_until(lambda: len(self.states(subscriber).get(1, [])) >= len(stored) + 2 * runs, 10, "the readings")
            self.assertEqual(sorted(arrived()), sorted(stored), self.errors(run))
        # In the order stored, each once, none sent again by the second run.
        self.assertEqual(arrived(), stored)
        self.assertFalse([f for f in os.listdir(spool) if ".spool" in f], os.listdir(spool))
        return self.errors("first")


def hostile_case(name):
    def test(self):
        said = self.run_on(name)
        if name == "file_of_garbage":
            self.assertRegex(said, r"the spool file %s held lines that are not readings; they are set aside in "
                             r"\S+/damaged/%s and not sent" % (FIRST, FIRST))
        elif name not in ("empty_marker", "torn_marker"):
            self.assertRegex(said, r"held readings out of sequence; \d+ readings? numbered again in the order they "
                             r"were stored")
    return test


for case in HOSTILE:
    setattr(HostileSpool, "test_" + case, hostile_case(case))


class Marker(PollerTest):
    def test_a_record_that_cannot_be_written_is_said_once_and_polling_goes_on(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        spool = os.path.join(self.directory, "spool")
        os.mkdir(spool)
        # Every write of the record fails with ENOSPC, as on a full disk.
        os.symlink("/dev/full", os.path.join(spool, "acknowledged"))
        poll = self.publishing(broker, "--spool", spool, "--count", "10", "--interval", "50")
        self.assertEqual(poll.wait(30), 0, self.errors())
        said = re.findall(r"cannot record acknowledgements in \S+/acknowledged: No space left on device; polling goes "
                          r"on, and after a restart the readings acknowledged since may be sent once more", self.errors())
        self.assertEqual(len(said), 1, self.errors())
        wait_until(lambda: len(self.states(subscriber).get(3, [])) == 10, 10, "every reading")


CLONE_NEWNS = 0x00020000


class FullDisk(PollerTest):
    """The spool on a tmpfs of 16 KiB, mounted in this process's own mount
    namespace: it vanishes with the test."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            self.skipTest("no mount namespace of its own: " + os.strerror(ctypes.get_errno()))
        super().setUp()
        self.disk = os.path.join(self.directory, "disk")
        os.mkdir(self.disk)
        for command in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs",
                                                             self.disk]):
            done = subprocess.run(command, capture_output=True, text=True, timeout=10)
            if done.returncode != 0:
                super().tearDown()
                self.skipTest(" ".join(command) + ": " + done.stderr.strip())

    def tearDown(self):
        for child in reversed(self.children):
            child.stop()
        subprocess.run(["umount", "-l", self.disk], capture_output=True, timeout=10)
        super().tearDown()

    def test_full_disk_ends_with_6_and_every_logged_row_reaches_the_broker(self):
        port = base.free_port()  # the broker is away: readings stay in the spool
        self.simulator("--sensors", "3")
        spool = os.path.join(self.disk, "spool")
        log = os.path.join(self.directory, "log.csv")
        poll = self.poller("--interval", "20", "--mqtt", "mqtt://127.0.0.1:%d" % port, "--mqtt-topic", self.prefix,
                           "--spool", spool, "--csv", log)
        self.assertEqual(poll.wait(60), EXIT_OUTPUT, self.errors())
        self.assertRegex(self.errors(), r"writing the spool \S+ failed: No space left on device; poll stopped")
        rows = self.logged(log)
        self.assertGreater(len(rows), 3)
        # Room again: the next run sends what the spool holds.
        subprocess.run(["mount", "-o", "remount,size=4m", self.disk], check=True, capture_output=True, timeout=10)
        broker = self.broker()
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        again = self.publishing(broker, "--spool", spool, "--count", "1", name="again")
        self.assertEqual(again.wait(30), 0, self.errors("again"))
        self.assertRegex(self.errors("again"), r"the spool holds \d+ readings from before")

        def delivered():
            return {(a, s["time"]) for a, states in self.states(subscriber).items() for s in states}

        try:
            wait_until(lambda: set(rows) <= delivered(), 10, "every logged row")
        except AssertionError:
            pass
        self.assertEqual(sorted(set(rows) - delivered()), [], "logged, never delivered")


class SecondPoller(PollerTest):
    """The second poller shares one lock with the first: refused before it
    connects to the gateway, which would drop the first one's connection."""

    def refused(self, shared):
        broker = self.broker()
        sim = self.keep(Process([base.SIM, "--tcp-listen", "0", "--sensors", "3"],
                                os.path.join(self.directory, "sim.out"), os.path.join(self.directory, "sim.err")))
        wait_until(lambda: re.search(r"tcp://\S+", read(sim.stdout)), 10, "the gateway")
        url = re.search(r"tcp://\S+", read(sim.stdout)).group(0)
        log = os.path.join(self.directory, "log.csv")

        def options(name):
            spool = os.path.join(self.directory, "spool" if shared == "spool" else name + "-spool")
            csv = log if shared == "log" or name == "first" else os.path.join(self.directory, name + ".csv")
            return ["--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-topic", self.prefix + "/" + name,
                    "--spool", spool, "--csv", csv]

        def poller(name):
            return self.keep(Process([base.CLI, "-p", url, "poll", "--addresses", "1-3", "--interval", "100",
                                      *options(name)], os.path.join(self.directory, name + ".out"),
                                     os.path.join(self.directory, name + ".err")))

        first = poller("first")
        wait_until(lambda: len(self.logged(log)) >= 6, 15, "the first poller's rows")
        second = poller("second")
        self.assertEqual(second.wait(10), EXIT_USAGE, self.errors("second"))
        rows = len(self.logged(log))
        wait_until(lambda: len(self.logged(log)) >= rows + 6, 15, "more rows")
        self.assertEqual(first.stop(), 0, self.errors("first"))
        self.assertNotIn("port-lost", read(log))
        self.assertNotIn("port lost", self.errors("first"))
        return self.errors("second")

    def test_refused_on_a_held_spool_before_it_takes_the_gateway(self):
        said = self.refused("spool")
        self.assertIn("the spool %s is used by another poller" % os.path.join(self.directory, "spool"), said)

    def test_refused_on_a_held_log_before_it_takes_the_gateway(self):
        said = self.refused("log")
        self.assertIn("log.csv is being written by another program; not appending to it", said)


if __name__ == "__main__":
    base.CLI, base.SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
