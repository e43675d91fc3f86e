"""What the MQTT benches share: a free loopback port, waiting for a
condition, a mosquitto of their own on 127.0.0.1 (no persistence, a deep
queue so that nothing a bench publishes is dropped by the broker), and
mosquitto as a farm runs it: Debian's mosquitto.conf with either Debian's
defaults or the shipped farm configuration in its conf.d; simulated lines
to poll, the clients' options, what a subscriber received and how much of
what was taken it was; a process's CPU and memory from /proc; a run with
each configuration, its results printed."""

import os
import pwd
import collections
import json
import shutil
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def listening(port):
    """Whether something takes a connection on the loopback port now."""
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        return True
    except OSError:
        return False


def start_broker(directory):
    """Starts mosquitto with its configuration in directory and waits until
    it listens; gives the process and its port."""
    port = free_port()
    config = os.path.join(directory, "mosquitto.conf")
    with open(config, "w") as f:
        f.write("user %s\nlistener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                "max_queued_messages 100000\n" % (pwd.getpwuid(os.getuid()).pw_name, port))
    broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c", config],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: listening(port), 10)
    return broker, port


# The farm broker's files as the package ships them, and Debian's own main
# configuration, which sets the paths and reads the files of conf.d.
SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "mosquitto")
DEBIAN_CONF = "/etc/mosquitto/mosquitto.conf"


def moved(text, values):
    """text with each option of values given that value instead of its own;
    an option the text does not set is an error."""
    lines, found = [], set()
    for line in text.splitlines():
        words = line.split(None, 1)
        if words and words[0] in values:
            line = "%s %s" % (words[0], values[words[0]])
            found.add(words[0])
        lines.append(line)
    missing = sorted(set(values) - found)
    if missing:
        raise SystemExit("the configuration sets no " + ", ".join(missing))
    return "\n".join(lines) + "\n"


def shipped(name, **values):
    """A shipped file with the values of some of its options moved."""
    with open(os.path.join(SHIPPED, name)) as f:
        return moved(f.read(), values)


def option(name, key):
    """The value a shipped file gives an option."""
    with open(os.path.join(SHIPPED, name)) as f:
        for line in f:
            words = line.split(None, 1)
            if words and words[0] == key:
                return words[1].strip()
    raise SystemExit("%s sets no %s" % (name, key))


def password_file(path, logins):
    open(path, "w").close()
    for user, password in logins.items():
        subprocess.run(["mosquitto_passwd", "-b", path, user, password], check=True, capture_output=True, timeout=10)
    return path


def secret_file(path, password):
    """A file that holds password, for --mqtt-password-file."""
    with open(path, "w") as f:
        f.write(password + "\n")
    return path


def simulated_lines(sim, directory, count, children):
    """Starts count rv7316e-sim of three sensors, each on a line of its own
    in directory, kept in children; gives the lines once they are there."""
    links = [os.path.join(directory, "line%d" % i) for i in range(count)]
    for link in links:
        children.append(subprocess.Popen([sim, "--sensors", "3", "--link", link], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL))
    for link in links:
        wait_until(lambda: os.path.exists(link), 10)
    return links


def client_options(port, login):
    """mosquitto_sub's and mosquitto_pub's options for the broker on port, at QoS 1."""
    options = ["-h", "127.0.0.1", "-p", str(port), "-q", "1"]
    return options + ["-u", login[0], "-P", login[1]] if login else options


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


def matched(prefix, taken, received):
    """Of the readings taken, how many were received, lost and received more than once."""
    counts = collections.Counter(received)
    wanted = set(taken)
    return {prefix + "readings_delivered": len(wanted & set(counts)),
            prefix + "readings_lost": len(wanted - set(counts)),
            prefix + "duplicates": sum(n - 1 for reading, n in counts.items() if reading in wanted)}


def process_cpu_seconds(pid):
    """utime + stime of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class DebianBroker:
    """mosquitto -c on Debian's mosquitto.conf, its paths moved into a
    directory of its own, with files (name: text) in its conf.d. The $SYS
    counters are published every second instead of every 10 s, so that a
    bench can read them as it ends."""

    def __init__(self, directory, port, files):
        self.directory, self.port = directory, port
        self.log = os.path.join(directory, "mosquitto.log")
        self.database = os.path.join(directory, "mosquitto.db")
        conf_d = os.path.join(directory, "conf.d")
        os.makedirs(conf_d)
        with open(DEBIAN_CONF) as f:
            main = moved(f.read(), {"pid_file": os.path.join(directory, "mosquitto.pid"),
                                    "persistence_location": directory + "/", "log_dest": "file " + self.log,
                                    "include_dir": conf_d})
        self.config = os.path.join(directory, "mosquitto.conf")
        with open(self.config, "w") as f:
            f.write("user %s\nsys_interval 1\n" % pwd.getpwuid(os.getuid()).pw_name + main)
        for name, text in files.items():
            with open(os.path.join(conf_d, name), "w") as f:
                f.write(text)
        self.process = None

    def start(self):
        self.process = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: listening(self.port), 10):
            self.stop()
            raise SystemExit("mosquitto did not start: see " + self.log)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process = None

    def logged(self, text):
        with open(self.log, errors="replace") as f:
            return text in f.read()


def debian_defaults(port):
    """conf.d for Debian's defaults: a loopback listener of the bench's, anonymous."""
    return {"listener.conf": "listener %d 127.0.0.1\nallow_anonymous true\n" % port}


def farm_configuration(port, passwords):
    """conf.d for the shipped farm.conf, its listener and password file moved."""
    return {"farm.conf": shipped("farm.conf", listener="%d 127.0.0.1" % port, password_file=passwords)}


def sys_counter(port, login, topic, seconds=3):
    """The value of a $SYS topic as a new subscriber gets it, or None."""
    options = ["-u", login[0], "-P", login[1]] if login else []
    result = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), *options, "-t", topic, "-C", "1",
                             "-W", str(seconds)], capture_output=True, text=True, timeout=seconds + 10)
    return result.stdout.strip() or None


def dropped_messages(port, login, seconds=3):
    """What the broker says it dropped ($SYS/broker/publish/messages/dropped), -1 when it says nothing."""
    dropped = sys_counter(port, login, "$SYS/broker/publish/messages/dropped", seconds)
    return int(dropped) if dropped and dropped.isdigit() else -1


def machine_load():
    """The 1-minute load average and the cores, as the benches state them."""
    return os.getloadavg()[0], os.cpu_count()


def print_runs(run, arguments, temporary_prefix, *lines):
    """Prints the pollers, the cores, the load and lines, then the results of
    run(arguments, directory, label) with Debian's defaults and with the
    shipped configuration, each key prefixed with debian_ or shipped_; all
    in a temporary directory removed at the end."""
    directory = tempfile.mkdtemp(prefix=temporary_prefix)
    try:
        load, cores = machine_load()
        print("pollers %d" % arguments.pollers)
        print("cores %d" % cores)
        print("load_at_start %.2f" % load)
        for line in lines:
            print(line)
        for label in ("debian", "shipped"):
            for key, value in run(arguments, directory, label).items():
                print("%s_%s %s" % (label, key, ("%.4f" % value) if isinstance(value, float) else value))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
