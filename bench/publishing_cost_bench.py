#!/usr/bin/env python3
"""What publishing costs a poller, side by side: the same rv7316e-cli poll
of three sensors at INTERVAL ms three times at once, each on its own
simulated line (a pty, instant replies) and pinned to a core of its own:
alone, with --mqtt --spool DIR, and with --mqtt --spool DIR --ha-discovery,
both publishing to one mosquitto. The CPU per reading of each over a steady
window of SECONDS after WARMUP, per reply its simulator logged, in ROUNDS
rounds. With --probe, qos1_exchange_probe runs beside them twice, each on a
core of its own, at the pollers' rate of readings: once with the spool's
append and the QoS 1 exchange of a reading, once with only the wake; their
difference is what the kernel alone takes for publishing a reading, the
floor under any poller's cost. Prints result lines "key value".

Usage: publishing_cost_bench.py CLI SIM [--probe PROBE] [--seconds S]
                                [--warmup S] [--interval MS] [--rounds N]
"""

import argparse
import os
import shutil
import subprocess
import tempfile

from loopback_broker import start_broker
from steady_window import cores, load_average, measure, spread, start, start_sim, stop, window_options

KINDS = ("plain", "mqtt", "discovery")


def start_probes(arguments, directory, broker_port, round_number, probe_cores):
    """The two probes, at three readings an interval, through the window."""
    readings = int((arguments.warmup - 1 + arguments.seconds) * 3000 / arguments.interval)
    common = [arguments.probe, str(broker_port), str(readings), "--interval-us", str(arguments.interval * 1000 // 3)]
    spool = os.path.join(directory, "probe_spool_%d" % round_number)
    return {"exchange": start(common + ["--spool", spool], probe_cores[0], stdout=subprocess.PIPE),
            "wake": start(common + ["--wake-only"], probe_cores[1], stdout=subprocess.PIPE)}


def probe_result(process):
    out, _ = process.communicate(timeout=60)
    for line in out.decode().splitlines():
        if line.startswith("cpu_per_exchange "):
            return float(line.split()[1])
    raise SystemExit("qos1_exchange_probe measured nothing (status %s)" % process.returncode)


def run_round(arguments, directory, broker_port, round_number):
    probes = 2 if arguments.probe else 0
    allowed = cores(2 * len(KINDS) + probes)
    pinned = dict(zip(KINDS, allowed[probes:]))
    sim_cores = dict(zip(KINDS, allowed[probes + len(KINDS):]))
    processes = []
    try:
        masters = {}
        for kind in KINDS:
            log = os.path.join(directory, "%s.%d.log" % (kind, round_number))
            sim, device = start_sim(arguments.sim, ["--sensors", "3"], log, sim_cores[kind])
            processes.append(sim)
            command = [arguments.cli, "--port", device, "poll", "--addresses", "1-3", "--interval",
                       str(arguments.interval)]
            if kind != "plain":
                spool = os.path.join(directory, "spool_%s_%d" % (kind, round_number))
                command += ["--mqtt", "mqtt://127.0.0.1:%d" % broker_port, "--mqtt-topic",
                            "bench/%s%d" % (kind, round_number), "--spool", spool]
            if kind == "discovery":
                command.append("--ha-discovery")
            poller = start(command, pinned[kind], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(poller)
            masters[kind] = (poller, log)
        started = start_probes(arguments, directory, broker_port, round_number, allowed[:2]) if probes else {}
        processes.extend(started.values())
        result = measure(masters, arguments.warmup, arguments.seconds)
        for name, process in started.items():
            result[name] = (probe_result(process), 0)
        return result
    finally:
        stop(reversed(processes))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("--probe")
    window_options(parser)
    arguments = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="rv7316e_publishing_cost_")
    broker = None
    try:
        broker, port = start_broker(directory)
        print("load_before %s" % load_average().replace(" ", "/"))
        cpu = {kind: [] for kind in KINDS}
        ratios = {kind: [] for kind in KINDS[1:]}
        floors, floor_ratios = [], []
        for round_number in range(1, arguments.rounds + 1):
            result = run_round(arguments, directory, port, round_number)
            for kind in KINDS:
                cpu[kind].append(result[kind][0])
                print("round%d_%s_cpu_per_reading %.4f ms (%d readings)" %
                      (round_number, kind, result[kind][0], result[kind][1]))
            for kind in KINDS[1:]:
                ratios[kind].append(result[kind][0] / result["plain"][0])
                print("round%d_%s_ratio %.2f x" % (round_number, kind, ratios[kind][-1]))
            if "exchange" in result:
                floor = result["exchange"][0] - result["wake"][0]
                floors.append(floor)
                floor_ratios.append((result["plain"][0] + floor) / result["plain"][0])
                print("round%d_exchange_floor_per_reading %.4f ms (exchange %.4f, wake %.4f)" %
                      (round_number, floor, result["exchange"][0], result["wake"][0]))
                print("round%d_floor_ratio %.2f x" % (round_number, floor_ratios[-1]))
        for kind in KINDS:
            for label, value in zip(("min", "median", "max"), spread(cpu[kind])):
                print("%s_cpu_per_reading_%s %.4f ms" % (kind, label, value))
        for kind in KINDS[1:]:
            for label, value in zip(("min", "median", "max"), spread(ratios[kind])):
                print("%s_ratio_%s %.2f x" % (kind, label, value))
        if floors:
            for label, value in zip(("min", "median", "max"), spread(floors)):
                print("exchange_floor_per_reading_%s %.4f ms" % (label, value))
            for label, value in zip(("min", "median", "max"), spread(floor_ratios)):
                print("floor_ratio_%s %.2f x" % (label, value))
        print("load_after %s" % load_average().replace(" ", "/"))
    finally:
        if broker:
            stop([broker])
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
