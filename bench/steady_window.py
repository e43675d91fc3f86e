"""What the side-by-side benches share: programs started at the same time,
each pinned to a core of its own, and their CPU taken over a steady window
once they run (never from wait4 of the whole run with its start-up), per
reply the simulator logged in that window; the window's options, and the
spread of what the rounds measured. Stopping children by their pid serves
the MQTT benches too.

CPU is the scheduler's own count of a process's time on a CPU (the first
field of /proc/PID/task/TID/schedstat, summed over its threads): user and
system time, as utime + stime give it, in nanoseconds rather than clock
ticks."""

import os
import signal
import subprocess
import time


def cpu_ns(pid):
    """The CPU time so far of every thread of pid, in nanoseconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def replies(log):
    """How many replies a simulator's --log says it has finished."""
    try:
        with open(log) as f:
            return sum(1 for line in f if " sent_ns=" in line)
    except FileNotFoundError:
        return 0


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cores(count):
    """count cores to pin programs to, one each: the last ones this process
    may run on, as the first are where the system's own work tends to go."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < count:
        raise SystemExit("need %d cores to pin the programs to, have %d" % (count, len(allowed)))
    return allowed[-count:]


def start(command, core, **kwargs):
    """Starts command pinned to core."""
    return subprocess.Popen(command, preexec_fn=lambda: os.sched_setaffinity(0, {core}), **kwargs)


def start_sim(sim, options, log, core):
    """Starts rv7316e-sim with options, logging its replies to log; gives the
    process and the first line it prints (its device or its address)."""
    process = start([sim, "--log", log] + options, core, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = process.stdout.readline().decode().strip()
    if not line:
        raise SystemExit("%s %s printed no address" % (sim, " ".join(options)))
    return process, line


def stop(processes):
    """SIGTERM to each process still running, then waits for it (by pid)."""
    processes = list(processes)  # walked twice: a reversed() iterator would be spent by the first
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    for process in processes:
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def measure(masters, warmup, seconds):
    """masters: name -> (process, simulator log). Waits warmup seconds, then
    takes each master's CPU and its simulator's replies over seconds; gives
    name -> (ms of CPU per reply, replies in the window)."""
    time.sleep(warmup)
    for name, (process, _) in masters.items():
        if process.poll() is not None:
            raise SystemExit("%s ended before the window (status %s)" % (name, process.returncode))
    before = {name: (cpu_ns(p.pid), replies(log)) for name, (p, log) in masters.items()}
    time.sleep(seconds)
    after = {name: (cpu_ns(p.pid), replies(log)) for name, (p, log) in masters.items()}
    result = {}
    for name in masters:
        count = after[name][1] - before[name][1]
        if count <= 0:
            raise SystemExit("%s got no replies in the window" % name)
        result[name] = ((after[name][0] - before[name][0]) / 1e6 / count, count)
    return result


def window_options(parser):
    """The options every side-by-side bench takes, with their defaults."""
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--interval", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3)


def spread(values):
    """The least, the median (the lower of two) and the most of values."""
    ordered = sorted(values)
    return ordered[0], ordered[(len(ordered) - 1) // 2], ordered[-1]
