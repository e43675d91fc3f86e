#!/usr/bin/env python3
"""Many pollers, one broker: POLLERS rv7316e-cli poll processes, each on its
own simulated line of three sensors at INTERVAL ms, publish to one mosquitto
for SECONDS; then the same pollers without --mqtt, the peer. Prints result
lines "key value": readings per second the broker delivered to a QoS 1
subscriber, readings lost (taken in the pollers' CSV logs, never delivered),
and a poller's CPU per reading with and without publishing.

Usage: mqtt_fan_in_bench.py CLI SIM [--pollers N] [--seconds S] [--interval MS]
"""

import argparse
import csv
import os
import shutil
import signal
import subprocess
import tempfile
import time

from loopback_broker import start_broker, wait_until


def cpu_seconds(popen):
    """Waits for the child and gives its user + system time."""
    _, _, usage = os.wait4(popen.pid, 0)
    popen.returncode = 0
    return usage.ru_utime + usage.ru_stime


def run_phase(arguments, directory, broker_port, label):
    sims, pollers, logs = [], [], []
    devnull = open(os.devnull, "wb")
    try:
        for i in range(arguments.pollers):
            link = os.path.join(directory, "%s_line%d" % (label, i))
            sims.append(subprocess.Popen([arguments.sim, "--sensors", "3", "--link", link], stdout=devnull,
                                         stderr=devnull))
            wait_until(lambda: os.path.exists(link), 10)
        for i in range(arguments.pollers):
            link = os.path.join(directory, "%s_line%d" % (label, i))
            log = os.path.join(directory, "%s_%d.csv" % (label, i))
            logs.append(log)
            command = [arguments.cli, "-p", link, "poll", "--addresses", "1-3", "--interval", str(arguments.interval),
                       "--duration", str(arguments.seconds), "--csv", log]
            if broker_port:
                command += ["--mqtt", "mqtt://127.0.0.1:%d" % broker_port, "--mqtt-topic", "bench/p%d" % i]
            pollers.append(subprocess.Popen(command, stdout=devnull, stderr=devnull))
        cpu = sum(cpu_seconds(p) for p in pollers)
    finally:
        for sim in sims:
            sim.send_signal(signal.SIGTERM)
            sim.wait(10)
        devnull.close()
    taken = {}
    for i, log in enumerate(logs):
        with open(log) as f:
            rows = list(csv.DictReader(f))
        for row in rows:
            taken.setdefault(("bench/p%d/%s/state" % (i, row["address"])), []).append(row["time"])
    return cpu, taken


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--pollers", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--interval", type=int, default=200)
    arguments = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="rv7316e_fan_in_")
    broker = subscriber = None
    try:
        broker, port = start_broker(directory)
        received_path = os.path.join(directory, "received")
        with open(received_path, "wb") as out:
            subscriber = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t",
                                           "bench/+/+/state", "-F", "%t %p"], stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        started = time.monotonic()
        publishing_cpu, taken = run_phase(arguments, directory, port, "mqtt")
        wait_until(lambda: sum(1 for _ in open(received_path)) >= sum(len(t) for t in taken.values()), 15)
        elapsed = time.monotonic() - started
        subscriber.send_signal(signal.SIGTERM)
        subscriber.wait(10)
        broker.send_signal(signal.SIGTERM)
        broker_cpu = cpu_seconds(broker)
        received = {}
        with open(received_path) as f:
            for line in f:
                topic, _, payload = line.partition(" ")
                received.setdefault(topic, set()).add(payload[9:38])
        total_taken = sum(len(t) for t in taken.values())
        lost = sum(1 for topic, times in taken.items() for t in times if t not in received.get(topic, set()))
        delivered = sum(len(v) for v in received.values())
        plain_cpu, plain_taken = run_phase(arguments, directory, None, "plain")
        plain_total = sum(len(t) for t in plain_taken.values())
        print("pollers %d" % arguments.pollers)
        print("readings_taken %d" % total_taken)
        print("readings_delivered %d" % delivered)
        print("readings_lost %d" % lost)
        print("delivered_per_second %.1f" % (delivered / arguments.seconds))
        print("wall_seconds %.1f" % elapsed)
        print("cpu_per_published_reading_ms %.4f" % (1000 * publishing_cpu / max(total_taken, 1)))
        print("cpu_per_plain_reading_ms %.4f" % (1000 * plain_cpu / max(plain_total, 1)))
        print("publishing_cpu_ratio %.2f" % ((publishing_cpu / max(total_taken, 1)) / (plain_cpu / max(plain_total, 1))))
        print("broker_cpu_per_reading_ms %.4f" % (1000 * broker_cpu / max(delivered, 1)))
    finally:
        for child in (subscriber, broker):
            if child and child.poll() is None and child.returncode is None:
                child.kill()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
