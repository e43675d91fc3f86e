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
import os
import signal
import subprocess
import time

from loopback_broker import (DebianBroker, client_options, debian_defaults, dropped_messages, farm_configuration,
                             free_port, machine_load, matched, password_file, print_runs, process_cpu_seconds,
                             received_readings, secret_file, simulated_lines, wait_until)
from steady_window import stop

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

    def measure(self):
        a = self.arguments
        port = free_port()
        broker_directory = os.path.join(self.directory, "broker")
        if self.label == "shipped":
            secret = secret_file(os.path.join(self.directory, "secret"), LOGIN[1])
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
            options = client_options(port, login)
            subprocess.run(["mosquitto_sub", *options, "-c", "-i", "bench-away", "-t", STATES, "-E"], check=True,
                           capture_output=True, timeout=10)
            connected_path = os.path.join(self.directory, "connected")
            with open(connected_path, "wb") as out:
                connected = self.spawn(["mosquitto_sub", *options, "-t", STATES, "-F", "%U %t %p"], stdout=out)
            time.sleep(0.5)

            links = simulated_lines(a.sim, self.directory, 2 * a.pollers, self.children)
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
            dropped = dropped_messages(port, login)

            arrivals = received_readings(connected_path)
            results["readings_taken"] = len(taken)
            results.update(matched("", taken, [r for _, r in arrivals]))
            results["delivered_per_second"] = sum(1 for t, _ in arrivals if t0 <= t < t1) / (t1 - t0)
            results["taken_per_second"] = window_published / (t1 - t0)
            results.update(matched("away_", taken, [r for _, r in received_readings(away_path)]))
            results["broker_dropped"] = dropped
            results["broker_logged_drops"] = int(broker.logged("Outgoing messages are being dropped"))
        finally:
            stop(self.children)
            broker.stop()
            self.devnull.close()
        return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--pollers", type=int, default=20)
    parser.add_argument("--window", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--interval", type=int, default=200)
    arguments = parser.parse_args()
    print_runs(lambda a, directory, label: Run(a, directory, label).measure(), arguments, "rv7316e_fan_in_",
               "window_seconds %.1f" % arguments.window)


if __name__ == "__main__":
    main()
