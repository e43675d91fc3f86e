#!/usr/bin/env python3
"""A farm broker bridged to a central one through the central broker's
outage: POLLERS rv7316e-cli poll processes, each on its own simulated line
of three sensors at INTERVAL ms, publish to the farm broker, which forwards
rv7316e/# to the central broker over the shipped bridge example
(packaging/mosquitto/bridge.conf, its address moved to the central broker's
loopback port); a subscriber with a persistent session on the central
broker reads them at QoS 1. After BEFORE seconds the central broker is
stopped (SIGTERM), and started again OUTAGE seconds later; the pollers go
on for AFTER seconds more. Both brokers run on Debian's mosquitto.conf,
once with Debian's defaults and once with the shipped farm configuration
(packaging/mosquitto/farm.conf).

A reading is matched per topic and time between the pollers' CSV logs and
what the central subscriber received. Also measured: how long after the
central broker's return the last reading taken during the outage arrived,
the farm broker's resident memory and persistence file per reading it held
at the end of the outage (the file written on SIGUSR1), and what the farm
broker says of drops ($SYS/broker/publish/messages/dropped, its log line).

Prints result lines "key value", those of each run prefixed with debian_ or
shipped_.

Usage: mqtt_bridge_outage_bench.py CLI SIM [--pollers N] [--interval MS] [--before S] [--outage S] [--after S]
"""

import argparse
import datetime
import os
import signal
import subprocess
import time

from loopback_broker import (DebianBroker, client_options, debian_defaults, dropped_messages, farm_configuration,
                             free_port, machine_load, matched, option, password_file, print_runs, received_readings,
                             resident_kib, secret_file, shipped, simulated_lines, wait_until)
from steady_window import stop

POLLER_LOGIN = ("farm", "farm-pw")
CONSUMER_LOGIN = ("central", "central-pw")
STATES = "rv7316e/+/+/+/state"


def taken_readings(path, prefix):
    """(topic, time text, time as a Unix time) of each row of a CSV log."""
    with open(path) as f:
        lines = f.read().splitlines()[1:]
    found = []
    for line in lines:
        time_text, address = line.split(",")[:2]
        found.append(("%s/%s/state" % (prefix, address), time_text,
                      datetime.datetime.fromisoformat(time_text).timestamp()))
    return found


def lines_in(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def run(arguments, directory, label):
    a = arguments
    directory = os.path.join(directory, label)
    os.makedirs(directory)
    central_port, farm_port = free_port(), free_port()
    bridge = shipped("bridge.conf", address="127.0.0.1:%d" % central_port)
    bridge_login = (option("bridge.conf", "remote_username"), option("bridge.conf", "remote_password"))
    if label == "shipped":
        central_files = farm_configuration(central_port, password_file(
            os.path.join(directory, "central.passwd"), dict([CONSUMER_LOGIN, bridge_login])))
        farm_files = farm_configuration(farm_port, password_file(os.path.join(directory, "farm.passwd"),
                                                                 dict([POLLER_LOGIN])))
        poller_login, consumer_login = POLLER_LOGIN, CONSUMER_LOGIN
    else:
        central_files, farm_files = debian_defaults(central_port), debian_defaults(farm_port)
        poller_login = consumer_login = None
    farm_files["bridge.conf"] = bridge
    central = DebianBroker(os.path.join(directory, "central"), central_port, central_files)
    farm = DebianBroker(os.path.join(directory, "farm"), farm_port, farm_files)
    children = []
    devnull = open(os.devnull, "wb")
    results = {}
    try:
        central.start()
        farm.start()
        bridged = "as %s " % option("bridge.conf", "remote_clientid")
        if not wait_until(lambda: central.logged(bridged), 30):
            raise SystemExit("the bridge did not connect: see " + farm.log)
        options = client_options(central_port, consumer_login)
        session = ["-c", "-i", "central-consumer", "-t", STATES]
        subprocess.run(["mosquitto_sub", *options, *session, "-E"], check=True, capture_output=True, timeout=10)
        received_path = os.path.join(directory, "received")
        with open(received_path, "wb") as out:
            children.append(subprocess.Popen(["mosquitto_sub", *options, *session, "-F", "%U %t %p"], stdout=out,
                                             stderr=devnull))

        secret = secret_file(os.path.join(directory, "secret"), POLLER_LOGIN[1])
        links = simulated_lines(a.sim, directory, a.pollers, children)
        duration = a.before + a.outage + a.after
        pollers = []
        for i, link in enumerate(links):
            log = os.path.join(directory, "poller%d.csv" % i)
            command = [a.cli, "-p", link, "poll", "--addresses", "1-3", "--interval", str(a.interval), "--duration",
                       str(duration), "--csv", log, "--mqtt", "mqtt://127.0.0.1:%d" % farm_port, "--mqtt-topic",
                       "rv7316e/bench/p%d" % i]
            if poller_login:
                command += ["--mqtt-user", poller_login[0], "--mqtt-password-file", secret]
            pollers.append((subprocess.Popen(command, stdout=devnull, stderr=devnull), log, "rv7316e/bench/p%d" % i))
        children.extend(p for p, _, _ in pollers)

        time.sleep(a.before)
        results["load_before"] = machine_load()[0]
        farm_kib_before = resident_kib(farm.process.pid)
        outage_start = time.time()
        central.stop()
        time.sleep(a.outage - 2)
        # The farm broker writes its persistence file on SIGUSR1.
        farm.process.send_signal(signal.SIGUSR1)
        time.sleep(2)
        farm_kib_during = resident_kib(farm.process.pid)
        database_bytes = os.path.getsize(farm.database) if os.path.exists(farm.database) else 0
        outage_end = time.time()
        central.start()
        results["load_during"] = machine_load()[0]

        for p, _, _ in pollers:
            p.wait(duration + 30)
        taken = [r for _, log, prefix in pollers for r in taken_readings(log, prefix)]
        # Until everything arrived, or nothing more for 10 s (what the
        # broker dropped never comes).
        deadline, last, last_change = time.monotonic() + a.drain, -1, time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - last_change < 10:
            count = lines_in(received_path)
            if count >= len(taken):
                break
            if count != last:
                last, last_change = count, time.monotonic()
            time.sleep(0.2)
        time.sleep(1.5)
        results["farm_broker_dropped"] = dropped_messages(farm_port, poller_login, 5)
        results["farm_broker_logged_drops"] = int(farm.logged("Outgoing messages are being dropped"))

        arrivals = received_readings(received_path)
        during = [(topic, text) for topic, text, at in taken if outage_start <= at < outage_end]
        arrived_at = {}
        for at, reading in arrivals:
            arrived_at.setdefault(reading, at)
        results["readings_taken"] = len(taken)
        results["readings_during_outage"] = len(during)
        results.update(matched("", [(topic, text) for topic, text, _ in taken], [r for _, r in arrivals]))
        results["readings_lost_during_outage"] = sum(1 for r in during if r not in arrived_at)
        late = [arrived_at[r] for r in during if r in arrived_at]
        results["outage_seconds"] = outage_end - outage_start
        results["caught_up_seconds"] = (max(late) - outage_end) if late else -1.0
        held = max(len(during), 1)
        results["farm_memory_per_held_reading_bytes"] = 1024 * (farm_kib_during - farm_kib_before) / held
        results["farm_database_per_held_reading_bytes"] = database_bytes / held
    finally:
        stop(children)
        farm.stop()
        central.stop()
        devnull.close()
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--pollers", type=int, default=20)
    parser.add_argument("--interval", type=int, default=200)
    parser.add_argument("--before", type=float, default=10)
    parser.add_argument("--outage", type=float, default=30)
    parser.add_argument("--after", type=float, default=15)
    parser.add_argument("--drain", type=float, default=120, help="seconds at most for the backlog to arrive")
    print_runs(run, parser.parse_args(), "rv7316e_bridge_")


if __name__ == "__main__":
    main()
