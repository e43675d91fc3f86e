#!/usr/bin/env python3
"""Many pollers, one broker: POLLERS rv7316e-cli poll processes publish to
one mosquitto while POLLERS more poll without --mqtt beside them, the peer,
each poller on its own simulated line of three sensors at INTERVAL ms. The
broker runs twice, on Debian's mosquitto.conf: once with Debian's defaults
and once with the shipped farm configuration (packaging/mosquitto/farm.conf,
logins from a password file).

Each run has two subscribers at QoS 1: one connected throughout, and one
away, whose persistent session the broker keeps while it is gone and which
comes back once the pollers have ended. A reading is matched per topic
(the poller and address) and time between the pollers' CSV logs, the
readings taken, and what each subscriber received; a second copy of a
reading counts as a duplicate (the bench announces no Home Assistant birth,
so no state is sent again on purpose).

CPU is each poller's utime + stime read from /proc at the start and the end
of a steady window of WINDOW seconds after WARMUP seconds, per reading its
CSV log gained in that window; the delivery rate is the readings the
connected subscriber received within the window, by their arrival times,
over the window's length. The machine's load average is given before and
after.

Prints result lines "key value", those of each broker run prefixed with
debian_ or shipped_.

Usage: mqtt_fan_in_bench.py CLI SIM [--pollers N] [--window S] [--warmup S] [--interval MS]
"""

import argparse
import collections
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from loopback_broker import (DebianBroker, debian_defaults, farm_configuration, free_port, machine_load,
                             password_file, process_cpu_seconds, sys_counter, wait_until)

LOGIN = ("bench", "bench-pw")
STATES = "bench/+/+/state"


def csv_rows(path):
    """Readings in a CSV log so far (its lines less the header)."""
    try:
        with open(path, "rb") as f:
            return max(sum(1 for _ in f) - 1, 0)
    except FileNotFoundError:
        return 0


def taken_readings(path, topic_prefix):
    with open(path) as f:
        lines = f.read().splitlines()[1:]
    return [("%s/%s/state" % (topic_prefix, line.split(",")[1]), line.split(",")[0]) for line in lines]


def received_readings(path):
    """(arrival time, (topic, reading time)) of each message a subscriber printed as "%U %t %p"."""
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) == 3:
                try:
                    found.append((float(parts[0]), (parts[1], json.loads(parts[2])["time"])))
                except (ValueError, KeyError):
                    pass
    return found


def subscriber_options(port, login):
    options = ["-h", "127.0.0.1", "-p", str(port), "-q", "1"]
    return options + ["-u", login[0], "-P", login[1]] if login else options


class Run:
    """One broker run: the pollers, both subscribers, and what they measured."""

    def __init__(self, arguments, directory, label):
        self.arguments, self.label = arguments, label
        self.directory = os.path.join(directory, label)
        os.makedirs(self.directory)
        self.children = []
        self.devnull = open(os.devnull, "wb")

    def spawn(self, command, stdout=None):
        child = subprocess.Popen(command, stdout=stdout or self.devnull, stderr=self.devnull)
        self.children.append(child)
        return child

    def lines(self, count):
        links = []
        for i in range(count):
            link = os.path.join(self.directory, "line%d" % i)
            self.spawn([self.arguments.sim, "--sensors", "3", "--link", link])
            links.append(link)
        for link in links:
            wait_until(lambda: os.path.exists(link), 10)
        return links

    def measure(self):
        a = self.arguments
        port = free_port()
        broker_directory = os.path.join(self.directory, "broker")
        if self.label == "shipped":
            secret = os.path.join(self.directory, "secret")
            with open(secret, "w") as f:
                f.write(LOGIN[1] + "\n")
            login = LOGIN
            files = farm_configuration(port, password_file(os.path.join(self.directory, "passwd"), {LOGIN[0]:
                                                                                                     LOGIN[1]}))
        else:
            login = None
            files = debian_defaults(port)
        broker = DebianBroker(broker_directory, port, files)
        broker.start()
        results = {}
        try:
            options = subscriber_options(port, login)
            subprocess.run(["mosquitto_sub", *options, "-c", "-i", "bench-away", "-t", STATES, "-E"], check=True,
                           capture_output=True, timeout=10)
            connected_path = os.path.join(self.directory, "connected")
            with open(connected_path, "wb") as out:
                connected = self.spawn(["mosquitto_sub", *options, "-t", STATES, "-F", "%U %t %p"], stdout=out)
            time.sleep(0.5)

            links = self.lines(2 * a.pollers)
            duration = a.warmup + a.window + 2
            publishing, plain = [], []
            for i, link in enumerate(links):
                log = os.path.join(self.directory, "poller%d.csv" % i)
                command = [a.cli, "-p", link, "poll", "--addresses", "1-3", "--interval", str(a.interval),
                           "--duration", str(duration), "--csv", log]
                if i < a.pollers:
                    command += ["--mqtt", "mqtt://127.0.0.1:%d" % port, "--mqtt-topic", "bench/p%d" % i]
                    if login:
                        command += ["--mqtt-user", login[0], "--mqtt-password-file", secret]
                    publishing.append((self.spawn(command), log, "bench/p%d" % i))
                else:
                    plain.append((self.spawn(command), log, None))

            time.sleep(a.warmup)
            results["load_before"] = machine_load()[0]

            def snapshot():
                return ({p.pid: process_cpu_seconds(p.pid) for p, _, _ in publishing + plain},
                        {log: csv_rows(log) for _, log, _ in publishing + plain},
                        process_cpu_seconds(broker.process.pid), time.time())

            cpu0, rows0, broker0, t0 = snapshot()
            time.sleep(a.window)
            cpu1, rows1, broker1, t1 = snapshot()
            results["load_after"] = machine_load()[0]

            def per_reading_ms(group):
                cpu = sum(cpu1[p.pid] - cpu0[p.pid] for p, _, _ in group)
                readings = sum(rows1[log] - rows0[log] for _, log, _ in group)
                return 1000 * cpu / max(readings, 1), readings

            results["cpu_per_published_reading_ms"], window_published = per_reading_ms(publishing)
            results["cpu_per_plain_reading_ms"], _ = per_reading_ms(plain)
            results["publishing_cpu_ratio"] = (results["cpu_per_published_reading_ms"] /
                                               max(results["cpu_per_plain_reading_ms"], 1e-9))
            results["broker_cpu_per_reading_ms"] = 1000 * (broker1 - broker0) / max(window_published, 1)

            for p, _, _ in publishing + plain:
                p.wait(duration + 30)
            taken = [r for _, log, prefix in publishing for r in taken_readings(log, prefix)]
            wait_until(lambda: len(received_readings(connected_path)) >= len(taken), 15)
            connected.send_signal(signal.SIGTERM)
            connected.wait(10)

            away_path = os.path.join(self.directory, "away")
            with open(away_path, "wb") as out:
                subprocess.run(["mosquitto_sub", *options, "-c", "-i", "bench-away", "-t", STATES, "-W", "5", "-F",
                                "%U %t %p"], stdout=out, stderr=subprocess.DEVNULL, timeout=30)
            time.sleep(1.5)
            dropped = sys_counter(port, login, "$SYS/broker/publish/messages/dropped")

            arrivals = received_readings(connected_path)
            results["readings_taken"] = len(taken)
            results.update(self.matched("", taken, [r for _, r in arrivals]))
            results["delivered_per_second"] = sum(1 for t, _ in arrivals if t0 <= t < t1) / (t1 - t0)
            results["taken_per_second"] = window_published / (t1 - t0)
            results.update(self.matched("away_", taken, [r for _, r in received_readings(away_path)]))
            results["broker_dropped"] = int(dropped) if dropped and dropped.isdigit() else -1
            results["broker_logged_drops"] = int(broker.logged("Outgoing messages are being dropped"))
        finally:
            for child in self.children:
                if child.poll() is None:
                    child.send_signal(signal.SIGTERM)
                    try:
                        child.wait(10)
                    except subprocess.TimeoutExpired:
                        child.kill()
                        child.wait(5)
            broker.stop()
            self.devnull.close()
        return results

    @staticmethod
    def matched(prefix, taken, received):
        counts = collections.Counter(received)
        wanted = set(taken)
        return {prefix + "readings_delivered": len(wanted & set(counts)),
                prefix + "readings_lost": len(wanted - set(counts)),
                prefix + "duplicates": sum(n - 1 for reading, n in counts.items() if reading in wanted)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--pollers", type=int, default=20)
    parser.add_argument("--window", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--interval", type=int, default=200)
    arguments = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="rv7316e_fan_in_")
    try:
        load, cores = machine_load()
        print("pollers %d" % arguments.pollers)
        print("cores %d" % cores)
        print("load_at_start %.2f" % load)
        print("window_seconds %.1f" % arguments.window)
        for label in ("debian", "shipped"):
            for key, value in Run(arguments, directory, label).measure().items():
                print("%s_%s %s" % (label, key, ("%.4f" % value) if isinstance(value, float) else value))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
