#!/usr/bin/env python3
"""Modbus TCP with an instant reply, side by side: rv7316e-cli poll over
mbtcp:// and mbpoll -m tcp, both at INTERVAL ms, each against its own
rv7316e-sim --mbtcp-listen (no wire pace: the reply leaves at once), all four
programs started together and each pinned to a core of its own. The CPU per
poll of each over a steady window of SECONDS after WARMUP, per reply its
simulator logged, in ROUNDS rounds. Prints result lines "key value".

Usage: instant_tcp_bench.py CLI SIM MBPOLL [--seconds S] [--warmup S]
                            [--interval MS] [--rounds N]
"""

import argparse
import os
import shutil
import subprocess
import tempfile

from steady_window import cores, load_average, measure, spread, start, start_sim, stop, window_options


def run_round(arguments, directory, round_number):
    cli_core, mbpoll_core, cli_sim_core, mbpoll_sim_core = cores(4)
    processes = []
    try:
        cli_log = os.path.join(directory, "cli.%d.log" % round_number)
        mbpoll_log = os.path.join(directory, "mbpoll.%d.log" % round_number)
        sim, cli_address = start_sim(arguments.sim, ["--mbtcp-listen", "0"], cli_log, cli_sim_core)
        processes.append(sim)
        sim, mbpoll_address = start_sim(arguments.sim, ["--mbtcp-listen", "0"], mbpoll_log, mbpoll_sim_core)
        processes.append(sim)
        interval = str(arguments.interval)
        cli = start([arguments.cli, "--port", cli_address, "poll", "--interval", interval], cli_core,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(cli)
        mbpoll = start([arguments.mbpoll, "-m", "tcp", "-p", mbpoll_address.rsplit(":", 1)[1], "-a", "1", "-r", "1",
                        "-c", "8", "-l", interval, "-t", "4", "127.0.0.1"], mbpoll_core,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(mbpoll)
        return measure({"cli": (cli, cli_log), "mbpoll": (mbpoll, mbpoll_log)}, arguments.warmup, arguments.seconds)
    finally:
        stop(reversed(processes))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("sim")
    parser.add_argument("mbpoll")
    window_options(parser)
    arguments = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="rv7316e_instant_tcp_")
    try:
        print("load_before %s" % load_average().replace(" ", "/"))
        cli, mbpoll, ratios = [], [], []
        for round_number in range(1, arguments.rounds + 1):
            result = run_round(arguments, directory, round_number)
            cli.append(result["cli"][0])
            mbpoll.append(result["mbpoll"][0])
            ratios.append(cli[-1] / mbpoll[-1])
            print("round%d_cli_cpu_per_poll %.4f ms (%d polls)" % (round_number, cli[-1], result["cli"][1]))
            print("round%d_mbpoll_cpu_per_poll %.4f ms (%d polls)" % (round_number, mbpoll[-1], result["mbpoll"][1]))
            print("round%d_ratio %.2f x" % (round_number, ratios[-1]))
        for key, values, unit in (("cli_cpu_per_poll", cli, "ms"), ("mbpoll_cpu_per_poll", mbpoll, "ms"),
                                  ("ratio", ratios, "x")):
            low, middle, high = spread(values)
            print("%s_min %.4f %s" % (key, low, unit))
            print("%s_median %.4f %s" % (key, middle, unit))
            print("%s_max %.4f %s" % (key, high, unit))
        print("load_after %s" % load_average().replace(" ", "/"))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
