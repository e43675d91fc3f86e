#!/usr/bin/env python3
"""The tool's window beside mbpoll, side by side: each TOOL (tool_poll_probe:
the window as rv7316e-tool runs it, polling from the moment it is up) on an
X server of its own (Xvfb) and mbpoll, all at INTERVAL ms at the same time,
each polling its own rv7316e-sim --wire-pace --drift on a pty, every program
(the X servers and the simulators too) pinned to a core of its own, the
masters taking turns on the cores from round to round. Over a
steady window of SECONDS after WARMUP (counted from the moment every tool
says it polls): the CPU per poll of each master, per reply its simulator
logged, and of each tool's X server per reply of its tool; the voluntary
context switches per poll; the polls per second; the resident memory at
the window's end. In ROUNDS rounds, with the
load average at the start of each. Prints result lines "key value".

Usage: window_side_by_side_bench.py SIM MBPOLL [NAME=]TOOL... [--seconds S]
                                    [--warmup S] [--interval MS] [--rounds N]
                                    [--share-core]

More than one TOOL (two builds, say "before=PATH after=PATH") run in the
same rounds, so they are compared at the same time on the same machine.
With --share-core the tools share one core (their simulators and X servers
keep theirs): on a virtual machine whose cores differ in speed from minute
to minute, that compares two builds on the same core at the same time.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

from steady_window import cores, cpu_ns, load_average, replies, spread, start, start_sim, stop, window_options


def switches(pid):
    """The voluntary context switches so far of every thread of pid."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def resident_mib(pid):
    """The resident memory of pid, in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def start_xvfb(core):
    """Xvfb on a display it finds free itself, pinned to core; gives the
    process and the display."""
    read_end, write_end = os.pipe()
    process = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    core, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        raise SystemExit("Xvfb gave no display")
    return process, ":" + number


def run_round(arguments, directory, round_number):
    # Three cores for each master: a tool, its simulator and its X server;
    # mbpoll and its simulator. The masters take turns on the groups from
    # round to round, so that no master keeps a faster or busier core.
    count = len(arguments.tools) + 1
    allowed = cores(3 * count)
    groups = [allowed[3 * i:3 * i + 3] for i in range(count)]
    shift = (round_number - 1) % count
    groups = groups[shift:] + groups[:shift]
    processes = []
    try:
        masters = {}
        servers = {}
        waiting = []
        for (name, path), group in zip(arguments.tools, groups):
            pinned = iter(group)
            log = os.path.join(directory, "%s.%d.log" % (name, round_number))
            sim, device = start_sim(arguments.sim, ["--wire-pace", "--drift"], log, next(pinned))
            processes.append(sim)
            xvfb, display = start_xvfb(next(pinned))
            processes.append(xvfb)
            servers[name] = xvfb
            environment = dict(os.environ, RV7316E_COM1=device, DISPLAY=display, QT_QPA_PLATFORM="xcb")
            core = next(pinned)
            if arguments.share_core:
                core = groups[0][2]
            tool = start([path, "--interval", str(arguments.interval)], core, env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            processes.append(tool)
            masters[name] = (tool, log)
            waiting.append((name, tool))
        pinned = iter(groups[-1])
        log = os.path.join(directory, "mbpoll.%d.log" % round_number)
        sim, device = start_sim(arguments.sim, ["--wire-pace", "--drift"], log, next(pinned))
        processes.append(sim)
        mbpoll = start([arguments.mbpoll, "-m", "rtu", "-b", "9600", "-d", "8", "-s", "1", "-P", "none", "-a", "1",
                        "-r", "1", "-c", "8", "-l", str(arguments.interval), "-t", "4", device], next(pinned),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(mbpoll)
        masters["mbpoll"] = (mbpoll, log)
        for name, tool in waiting:
            if tool.stdout.readline().strip() != b"polling":
                raise SystemExit("%s did not start polling (status %s)" % (name, tool.wait()))

        time.sleep(arguments.warmup)
        for name, (process, _) in masters.items():
            if process.poll() is not None:
                raise SystemExit("%s ended before the window (status %s)" % (name, process.returncode))

        def sample():
            at = time.monotonic()
            taken = {name: (cpu_ns(p.pid), replies(log), switches(p.pid)) for name, (p, log) in masters.items()}
            taken.update({"xvfb_" + name: (cpu_ns(p.pid), 0, 0) for name, p in servers.items()})
            return at, taken

        started, before = sample()
        time.sleep(arguments.seconds)
        ended, after = sample()
        result = {}
        for name in masters:
            count = after[name][1] - before[name][1]
            if count <= 0:
                raise SystemExit("%s got no replies in the window" % name)
            result[name] = {
                "cpu_per_poll": (after[name][0] - before[name][0]) / 1e6 / count,
                "switches_per_poll": (after[name][2] - before[name][2]) / count,
                "poll_rate": count / (ended - started),
                "polls": count,
                "rss": resident_mib(masters[name][0].pid),
            }
        for name in servers:
            key = "xvfb_" + name
            result[name]["xvfb_cpu_per_poll"] = (after[key][0] - before[key][0]) / 1e6 / result[name]["polls"]
        return result
    finally:
        stop(reversed(processes))


def tool_argument(text):
    name, _, path = text.rpartition("=")
    return name or "tool", path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sim")
    parser.add_argument("mbpoll")
    parser.add_argument("tools", nargs="+", type=tool_argument, metavar="[NAME=]TOOL")
    parser.add_argument("--share-core", action="store_true")
    window_options(parser)
    arguments = parser.parse_args()
    names = [name for name, _ in arguments.tools]
    if len(set(names)) != len(names) or "mbpoll" in names:
        parser.error("each TOOL needs a name of its own, other than mbpoll")
    directory = tempfile.mkdtemp(prefix="rv7316e_window_side_by_side_")
    try:
        measured = {name: {} for name in names + ["mbpoll"]}
        ratios = {name: [] for name in names}
        loads = []
        for round_number in range(1, arguments.rounds + 1):
            load = load_average()
            loads.append(float(load.split()[0]))
            print("round%d_load_average %s" % (round_number, load.replace(" ", "/")))
            result = run_round(arguments, directory, round_number)
            for name, figures in result.items():
                for key, value in figures.items():
                    measured[name].setdefault(key, []).append(value)
                print("round%d_%s_cpu_per_poll %.4f ms (%d polls)" %
                      (round_number, name, figures["cpu_per_poll"], figures["polls"]))
            for name in names:
                ratios[name].append(result[name]["cpu_per_poll"] / result["mbpoll"]["cpu_per_poll"])
                print("round%d_%s_ratio %.2f x" % (round_number, name, ratios[name][-1]))
        for name, figures in measured.items():
            for key, values in figures.items():
                if key == "polls":
                    continue
                for label, value in zip(("min", "median", "max"), spread(values)):
                    print("%s_%s_%s %.4f" % (name, key, label, value))
        for name in names:
            for label, value in zip(("min", "median", "max"), spread(ratios[name])):
                print("%s_ratio_%s %.2f x" % (name, label, value))
        for label, value in zip(("min", "median", "max"), spread(loads)):
            print("load_average_%s %.2f" % (label, value))
        print("cores %d" % os.cpu_count())
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
