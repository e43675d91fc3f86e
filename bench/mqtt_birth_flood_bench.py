#!/usr/bin/env python3
"""Home Assistant's birth flood: one rv7316e-cli poll --ha-discovery of
three sensors at INTERVAL ms publishing to mosquitto, then ANNOUNCEMENTS
`online` messages on homeassistant/status at once. Prints result lines
"key value": the beat's largest gap (between rounds of the CSV log) before
and after the flood, the interval, and the discovery configs the broker
delivered to a subscriber after the flood.

Usage: mqtt_birth_flood_bench.py CLI SIM [--announcements N] [--interval MS] [--seconds S]
"""

import argparse
import csv
import datetime
import os
import shutil
import signal
import subprocess
import tempfile
import time

from loopback_broker import simulated_lines, start_broker, wait_until
from steady_window import stop


def largest_gap_ms(times):
    return max((b - a).total_seconds() * 1000 for a, b in zip(times, times[1:])) if len(times) > 1 else 0.0


def configs_settled(configs):
    """True once the subscriber has configs and none came in the last second:
    every sensor's entities are out, whatever their number."""
    first = configs()
    time.sleep(1)
    return first > 0 and configs() == first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--announcements", type=int, default=1000)
    parser.add_argument("--interval", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=10)
    arguments = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="rv7316e_birth_")
    children = []
    devnull = open(os.devnull, "wb")
    try:
        broker, port = start_broker(directory)
        children.append(broker)
        link = simulated_lines(arguments.sim, directory, 1, children)[0]
        configs_path = os.path.join(directory, "configs")
        with open(configs_path, "wb") as out:
            children.append(subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t",
                                              "homeassistant/sensor/#", "-F", "%t"], stdout=out, stderr=devnull))
        time.sleep(0.5)
        log = os.path.join(directory, "log.csv")
        poll = subprocess.Popen([arguments.cli, "-p", link, "poll", "--addresses", "1-3", "--interval",
                                 str(arguments.interval), "--mqtt", "mqtt://127.0.0.1:%d" % port, "--mqtt-topic",
                                 "bench/birth", "--ha-discovery", "--csv", log], stdout=devnull, stderr=devnull)
        children.append(poll)
        configs = lambda: sum(1 for _ in open(configs_path))
        wait_until(lambda: configs_settled(configs), 15)
        time.sleep(arguments.seconds / 2)
        before = configs()
        flood_at = datetime.datetime.now().astimezone()
        # --repeat, not -l: mosquitto_pub 2.0's -l at QoS 0 stalls now and
        # then partway through a burst.
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-t", "homeassistant/status", "-m",
                        "online", "--repeat", str(arguments.announcements)], stdout=devnull, stderr=devnull,
                       timeout=60)
        time.sleep(arguments.seconds)
        poll.send_signal(signal.SIGTERM)
        poll.wait(20)
        after = configs() - before
        with open(log) as f:
            rounds = [datetime.datetime.fromisoformat(row["time"]) for row in csv.DictReader(f)
                      if row["address"] == "1"]
        print("interval_ms %d" % arguments.interval)
        print("announcements %d" % arguments.announcements)
        print("largest_gap_before_ms %.1f" % largest_gap_ms([t for t in rounds if t < flood_at]))
        print("largest_gap_after_ms %.1f" % largest_gap_ms([t for t in rounds if t >= flood_at]))
        print("configs_after_flood %d" % after)
    finally:
        stop(children[::-1])
        devnull.close()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
