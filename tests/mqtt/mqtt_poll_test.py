#!/usr/bin/env python3
"""rv7316e-cli poll as an unattended poller, against rv7316e-sim on a
pseudo-terminal and Debian's mosquitto broker started here on a free
loopback port (TLS and passwords made here with openssl and
mosquitto_passwd). What arrives is read with mosquitto_sub; records are
parsed with Python's json and csv and an InfluxDB line-protocol grammar.

Usage: mqtt_poll_test.py CLI SIM [unittest arguments]
"""

import csv
import io
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

CLI = SIM = None
EXIT_BROKER = 7


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin")
    if not found:
        raise unittest.SkipTest(name + " is not installed")
    return found


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def listening(port):
    """Whether something takes a connection on the loopback port now."""
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        return True
    except OSError:
        return False


class Process:
    """A child stopped by its pid when the test ends."""

    def __init__(self, arguments, stdout, stderr, env=None):
        self.stdout, self.stderr = stdout, stderr
        with open(stdout, "ab") as out, open(stderr, "ab") as err:
            self.popen = subprocess.Popen(arguments, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)

    @property
    def pid(self):
        return self.popen.pid

    def signal(self, number):
        if self.popen.poll() is None:
            self.popen.send_signal(number)

    def wait(self, timeout):
        return self.popen.wait(timeout)

    def stop(self, timeout=10):
        self.signal(signal.SIGTERM)
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            self.popen.kill()
            return self.popen.wait(5)


class Broker:
    def __init__(self, directory, extra=""):
        self.directory = directory
        self.port = free_port()
        self.config = os.path.join(directory, "mosquitto.conf")
        with open(self.config, "w") as f:
            # As root, mosquitto would become the user mosquitto, who cannot
            # read the test's files.
            f.write("user %s\n" % pwd.getpwuid(os.getuid()).pw_name)
            f.write("listener %d 127.0.0.1\n" % self.port)
            f.write("persistence true\npersistence_location %s/\n" % directory)
            f.write(extra or "allow_anonymous true\n")
        self.process = None

    def start(self):
        self.process = Process([program("mosquitto"), "-c", self.config], os.path.join(self.directory, "broker.out"),
                               os.path.join(self.directory, "broker.log"))

        wait_until(lambda: listening(self.port), 10, "the broker to listen")

    def stop(self):
        if self.process:
            self.process.stop()
        self.process = None


class Subscriber:
    """mosquitto_sub with a session the broker keeps across its restart, so
    nothing published while it reconnects is lost to the test."""

    def __init__(self, directory, port, topic, name, extra=()):
        self.path = os.path.join(directory, name + ".out")
        self.process = Process([program("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-c", "-i",
                                "test-" + name + str(port), "-t", topic, "-F", "%t\t%q\t%r\t%p", *extra], self.path,
                               os.path.join(directory, name + ".err"))

    def messages(self):
        lines = read(self.path).split("\n")
        return [tuple(line.split("\t", 3)) for line in lines[:-1] if line.count("\t") >= 3]

    def stop(self):
        self.process.stop()


def retained(port, topic, seconds=2):
    """Every retained message under topic, as a new subscriber gets them."""
    result = subprocess.run([program("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-F",
                             "%t\t%q\t%r\t%p", "--retained-only", "-W", str(seconds)], capture_output=True, text=True,
                            timeout=seconds + 10)
    return [tuple(line.split("\t", 3)) for line in result.stdout.splitlines() if line.count("\t") >= 3]


# InfluxDB line protocol, as its documentation gives the grammar: one row
# per part of a line.
INFLUX_GRAMMAR = {
    "measurement": r"(?:[^, \\]|\\[, ])+",
    "tag": r"(?:[^,= \\]|\\[,= \\])+=(?:[^,= \\]|\\[,= \\])+",
    "field_key": r"(?:[^,= \\]|\\[,= \\])+",
    "field_value": r'(?:-?\d+i|-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?|"(?:[^"\\]|\\["\\])*"|true|false)',
    "timestamp": r"-?\d{1,19}",
}
INFLUX_LINE = re.compile(
    r"^(?P<measurement>{m})(?P<tags>(?:,{t})*) (?P<fields>{k}={v}(?:,{k}={v})*) (?P<time>{ts})$".format(
        m=INFLUX_GRAMMAR["measurement"], t=INFLUX_GRAMMAR["tag"], k=INFLUX_GRAMMAR["field_key"],
        v=INFLUX_GRAMMAR["field_value"], ts=INFLUX_GRAMMAR["timestamp"]))
INFLUX_FIELD = re.compile(r"({k})=({v})".format(k=INFLUX_GRAMMAR["field_key"], v=INFLUX_GRAMMAR["field_value"]))
VALUES = ["moisture", "voltage", "scale", "offset", "max", "min", "da_max", "da_min"]
JSON_KEYS = ["time", "address", "result"] + VALUES + ["response_ms", "detail"]
# The configs under PREFIX/sensor/ of a line of three sensors: twelve a
# sensor and two of the line (its third is a binary_sensor).
SENSOR_CONFIGS = 3 * 12 + 2
ISO_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")


class ChildrenTest(unittest.TestCase):
    """A directory of the test's own, removed at the end (kept when
    RV_KEEP_TEST_FILES is set), and the children it keeps, stopped by their
    pid at the end, the last first."""

    directory_prefix = "rv7316e_mqtt_"

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix=self.directory_prefix)
        self.children = []

    def tearDown(self):
        for child in reversed(self.children):
            child.stop()
        if os.environ.get("RV_KEEP_TEST_FILES") is None:
            shutil.rmtree(self.directory, ignore_errors=True)

    def keep(self, child):
        self.children.append(child)
        return child


class PollerTest(ChildrenTest):
    def setUp(self):
        super().setUp()
        self.link = os.path.join(self.directory, "line")
        self.prefix = "test/" + os.path.basename(self.directory)

    def broker(self, extra=""):
        broker = Broker(self.directory, extra)
        broker.start()
        self.children.append(broker)
        return broker

    def simulator(self, *options, name="sim"):
        sim = Process([SIM, "--link", self.link, *options], os.path.join(self.directory, name + ".out"),
                      os.path.join(self.directory, name + ".err"))
        self.keep(sim)
        wait_until(lambda: os.path.exists(self.link) and read(sim.stdout), 10, "the simulator")
        return sim

    def poller(self, *options, name="poll", env=None):
        arguments = [CLI, "-p", self.link, "poll", "--addresses", "1-3", "--timeout", "100", "--retries", "0",
                     *options]
        return self.keep(Process(arguments, os.path.join(self.directory, name + ".out"),
                                 os.path.join(self.directory, name + ".err"), env=env))

    def publishing(self, broker, *options, name="poll", env=None, interval="200"):
        return self.poller("--interval", interval, "--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-topic",
                           self.prefix, *options, name=name, env=env)

    def errors(self, name="poll"):
        return read(os.path.join(self.directory, name + ".err"))

    def states(self, subscriber):
        """The state messages per address, as JSON objects, in arrival order."""
        by_address = {}
        for topic, qos, _, payload in subscriber.messages():
            match = re.fullmatch(re.escape(self.prefix) + r"/(\d+)/state", topic)
            if match:
                self.assertEqual(qos, "1", topic)
                by_address.setdefault(int(match.group(1)), []).append(json.loads(payload))
        return by_address

    def logged(self, path):
        rows = list(csv.DictReader(io.StringIO(read(path))))
        return [(int(row["address"]), row["time"]) for row in rows]

    def assert_every_logged_reading_arrived_in_order(self, log, subscriber):
        taken = self.logged(log)
        self.assertGreater(len(taken), 0)

        def complete():
            got = {(a, s["time"]) for a, states in self.states(subscriber).items() for s in states}
            return all(reading in got for reading in taken)

        # The subscriber reconnects by itself after a broker's restart.
        try:
            wait_until(complete, 20, "every reading")
        except AssertionError:
            pass
        arrived = self.states(subscriber)
        for address in {a for a, _ in taken}:
            times = [t for a, t in taken if a == address]
            got = [state["time"] for state in arrived.get(address, [])]
            # At least once: a copy may come twice, never out of order.
            deduplicated = [t for i, t in enumerate(got) if i == 0 or got[i - 1] != t]
            self.assertEqual(deduplicated, sorted(deduplicated), "address %d out of order" % address)
            missing = [t for t in times if t not in set(got)]
            self.assertEqual(missing, [], "address %d: readings never arrived" % address)


class Records(PollerTest):
    def run_poll(self, *options):
        self.simulator("--sensors", "3")
        poll = self.poller("--interval", "100", "--count", "2", "--addresses", "1-4", "--timeout", "50", *options)
        self.assertEqual(poll.wait(30), 2, self.errors())  # address 4 never answers
        return read(poll.stdout)

    def test_jsonl_parses_with_every_key(self):
        lines = self.run_poll("--format", "jsonl").splitlines()
        self.assertEqual(len(lines), 8)
        for line in lines:
            record = json.loads(line)
            self.assertEqual(list(record), JSON_KEYS)
            self.assertRegex(record["time"], ISO_TIME)
            if record["address"] == 4:
                self.assertEqual(record["result"], "no-reply")
                self.assertTrue(all(record[v] is None for v in VALUES))
                self.assertIsNone(record["response_ms"])
            else:
                self.assertEqual(record["result"], "reply")
                self.assertTrue(all(isinstance(record[v], (int, float)) for v in VALUES))
        self.assertEqual(json.loads(lines[1])["moisture"], 35.56)

    def test_influx_lines_follow_the_line_protocol(self):
        lines = self.run_poll("--format", "influx").splitlines()
        self.assertEqual(len(lines), 8)
        now_ns = time.time_ns()
        for line in lines:
            match = INFLUX_LINE.match(line)
            self.assertIsNotNone(match, line)
            self.assertEqual(match.group("measurement"), "rv7316e")
            tags = dict(tag.split("=", 1) for tag in match.group("tags").lstrip(",").split(","))
            self.assertEqual(set(tags), {"address", "port"})
            fields = dict(INFLUX_FIELD.findall(match.group("fields")))
            self.assertLess(abs(int(match.group("time")) - now_ns), 60 * 10**9)
            if tags["address"] == "4":
                self.assertEqual(set(fields), {"result", "detail"})
            else:
                self.assertEqual(fields["result"], '"reply"')
                for name in ("voltage", "da_max", "da_min"):
                    self.assertRegex(fields[name], r"^\d+i$")
                self.assertRegex(fields["moisture"], r"^\d+\.\d+$")

    def test_csv_to_standard_output(self):
        rows = list(csv.DictReader(io.StringIO(self.run_poll("--csv", "-"))))
        self.assertEqual(len(rows), 8)
        self.assertEqual([row["address"] for row in rows[:4]], ["1", "2", "3", "4"])
        self.assertEqual(rows[3]["result"], "no-reply")

    def test_csv_to_standard_output_excludes_another_format(self):
        result = subprocess.run([CLI, "poll", "--interval", "100", "--csv", "-", "--format", "jsonl"],
                                capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertIn("excludes --format jsonl", result.stderr)


class Publishing(PollerTest):
    def test_every_reading_arrives_in_order_with_qos1_and_discovery_is_retained(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/#", "sub"))
        time.sleep(0.5)
        poll = self.publishing(broker, "--count", "5", "--ha-discovery", "--csv", os.path.join(self.directory, "log.csv"))
        self.assertEqual(poll.wait(30), 0, self.errors())
        wait_until(lambda: any(m[0] == self.prefix + "/status" and m[3] == "offline" for m in subscriber.messages()),
                   10, "offline")
        states = self.states(subscriber)
        self.assertEqual(sorted(states), [1, 2, 3])
        for address, readings in states.items():
            self.assertEqual(len(readings), 5)
            self.assertEqual([r["time"] for r in readings], sorted(r["time"] for r in readings))
            self.assertTrue(all(r["address"] == address and "replayed" not in r for r in readings))
        self.assert_every_logged_reading_arrived_in_order(os.path.join(self.directory, "log.csv"), subscriber)

        configs = retained(broker.port, "homeassistant/#")
        # Twelve entities a sensor, three of the line.
        self.assertEqual(len(configs), 3 * 12 + 3)
        unique_ids = set()
        for topic, _, retain, payload in configs:
            self.assertEqual(retain, "1")
            self.assertRegex(topic, r"^homeassistant/(binary_)?sensor/rv7316e_[A-Za-z0-9_-]+/[a-z0-9_]+/config$")
            config = json.loads(payload)
            for key in ("name", "unique_id", "state_topic", "device", "origin"):
                self.assertIn(key, config, topic)
            self.assertEqual(config["origin"]["name"], "rv7316e-cli")
            unique_ids.add(config["unique_id"])
            if "/line_" in topic:
                self.assertEqual(config["device"]["model"], "RV7316E line")
                continue
            self.assertEqual(config["device"]["model"], "RV7316E")
            self.assertTrue(config["device"]["identifiers"])
            self.assertIn("value_template", config)
            if "availability" not in config:
                self.assertEqual(config["availability_topic"], self.prefix + "/status")  # health
                continue
            self.assertIn("expire_after", config)
            self.assertEqual([a["topic"] for a in config["availability"]],
                             [self.prefix + "/status", config["state_topic"].replace("/state", "/availability")])
            if topic.endswith("_moisture/config"):
                self.assertEqual((config["device_class"], config["state_class"], config["unit_of_measurement"]),
                                 ("moisture", "measurement", "%"))
            else:
                self.assertEqual(config["entity_category"], "diagnostic")
        self.assertEqual(len(unique_ids), 3 * 12 + 3)
        status = retained(broker.port, self.prefix + "/#")
        self.assertIn((self.prefix + "/status", "1", "offline"), [(t, r, p) for t, _, r, p in status])
        self.assertIn((self.prefix + "/1/availability", "1", "online"), [(t, r, p) for t, _, r, p in status])

    def test_discovery_is_published_again_when_home_assistant_comes_online(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        poll = self.publishing(broker, "--ha-discovery", "ha")
        subscriber = self.keep(Subscriber(self.directory, broker.port, "ha/sensor/#", "sub"))
        wait_until(lambda: len(subscriber.messages()) >= SENSOR_CONFIGS, 15, "the configs")
        before = len(subscriber.messages())
        subprocess.run([program("mosquitto_pub"), "-h", "127.0.0.1", "-p", str(broker.port), "-t", "ha/status", "-m",
                        "online"], check=True, timeout=10)
        wait_until(lambda: len(subscriber.messages()) >= before + SENSOR_CONFIGS, 15, "the configs again")
        poll.stop()

    def test_killed_poller_gets_its_will(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/status", "sub"))
        poll = self.publishing(broker)
        wait_until(lambda: ("online",) == tuple(m[3] for m in subscriber.messages())[-1:], 15, "online")
        poll.signal(signal.SIGKILL)
        poll.wait(10)
        wait_until(lambda: tuple(m[3] for m in subscriber.messages())[-1:] == ("offline",), 15, "the will")

    def test_sigterm_ends_with_offline_and_status_zero(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/#", "sub"))
        poll = self.publishing(broker)
        wait_until(lambda: len(self.states(subscriber).get(3, [])) >= 2, 15, "readings")
        self.assertEqual(poll.stop(), 0, self.errors())
        wait_until(lambda: subscriber.messages()[-1][3] == "offline", 10, "offline")

    def test_silenced_sensor_goes_offline_after_n_polls_and_back(self):
        broker = self.broker()
        sim = self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/3/availability", "sub"))
        self.publishing(broker, "--offline-after", "3", "--timeout", "50")
        said = lambda: [m[3] for m in subscriber.messages()]
        wait_until(lambda: said() == ["online"], 15, "online")
        # The line comes back without sensor 3.
        sim.stop()
        self.simulator("--sensors", "2", name="sim2")
        wait_until(lambda: said() == ["online", "offline"], 20, "offline")
        printed = read(os.path.join(self.directory, "poll.out")).splitlines()
        self.assertGreaterEqual(len([p for p in printed if " address=3 " in p and "moisture=" not in p]), 3)
        self.children[-1].stop()
        self.simulator("--sensors", "3", name="sim3")
        wait_until(lambda: said() == ["online", "offline", "online"], 20, "online again")


class StoreAndForward(PollerTest):
    def test_broker_away_ten_seconds_every_reading_arrives_afterwards_in_order(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        log = os.path.join(self.directory, "log.csv")
        poll = self.publishing(broker, "--spool", os.path.join(self.directory, "spool"), "--csv", log)
        wait_until(lambda: len(self.states(subscriber).get(3, [])) >= 3, 15, "readings")
        broker.stop()
        time.sleep(10)
        broker.start()
        wait_until(lambda: "is back" in self.errors(), 40, "the poller to reconnect")
        wait_until(lambda: any(r.get("replayed") for r in self.states(subscriber).get(3, [])), 20, "replayed readings")
        time.sleep(1)
        self.assertEqual(poll.stop(), 0, self.errors())
        self.assertIn("readings wait in the spool", self.errors())
        self.assert_every_logged_reading_arrived_in_order(log, subscriber)
        replayed = [r for r in self.states(subscriber)[1] if r.get("replayed")]
        self.assertGreaterEqual(len(replayed), 30)  # 10 s at 200 ms

    def test_stopped_during_an_outage_the_spool_is_replayed_after_a_restart(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        spool = os.path.join(self.directory, "spool")
        log = os.path.join(self.directory, "log.csv")
        poll = self.publishing(broker, "--spool", spool, "--csv", log)
        wait_until(lambda: len(self.states(subscriber).get(3, [])) >= 2, 15, "readings")
        broker.stop()
        wait_until(lambda: "readings wait in the spool" in self.errors(), 10, "the outage")
        time.sleep(2)
        self.assertEqual(poll.stop(), 0, self.errors())
        self.assertRegex(self.errors(), r"\d+ readings not yet acknowledged .* \(kept in ")
        broker.start()
        again = self.publishing(broker, "--spool", spool, "--csv", log, "--count", "1", name="again")
        self.assertEqual(again.wait(30), 0, self.errors("again"))
        self.assertRegex(self.errors("again"), r"the spool holds \d+ readings from before")
        self.assert_every_logged_reading_arrived_in_order(log, subscriber)
        # What the first run took during the outage came from its spool.
        first_run_end = self.logged(log)[-4][1]
        replayed = [r for r in self.states(subscriber)[1] if r.get("replayed")]
        self.assertTrue(replayed)
        self.assertTrue(all(r["time"] <= first_run_end for r in replayed), replayed)
        self.assertFalse([f for f in os.listdir(spool) if f.endswith(".spool")])

    def test_full_spool_drops_the_oldest_and_says_how_many(self):
        port = free_port()  # no broker there
        self.simulator("--sensors", "3")
        poll = self.poller("--interval", "20", "--mqtt", "mqtt://127.0.0.1:%d" % port, "--mqtt-topic", self.prefix,
                           "--spool", os.path.join(self.directory, "spool"), "--spool-max", "4096")
        wait_until(lambda: "the spool is full" in self.errors(), 20, "a full spool")
        self.assertEqual(poll.stop(), 0, self.errors())
        said = re.findall(r"the spool is full: the oldest \d+ readings? dropped \((\d+) in all\)", self.errors())
        self.assertTrue(said, self.errors())
        # The summary counts what was said, one reading or many.
        self.assertRegex(self.errors(), r"\n%s readings? dropped from the full spool\n" % said[-1])
        size = sum(os.path.getsize(os.path.join(self.directory, "spool", f))
                   for f in os.listdir(os.path.join(self.directory, "spool")) if f.endswith(".spool"))
        self.assertLessEqual(size, 4096)


class Login(PollerTest):
    def password_broker(self):
        passwords = os.path.join(self.directory, "passwords")
        subprocess.run([program("mosquitto_passwd"), "-c", "-b", passwords, "farm", "s3cret-pw"], check=True,
                       capture_output=True, timeout=10)
        os.chmod(passwords, 0o600)
        return self.broker("allow_anonymous false\npassword_file %s\n" % passwords)

    def test_wrong_password_is_one_line_and_status_7(self):
        broker = self.password_broker()
        self.simulator("--sensors", "3")
        env = dict(os.environ, RV7316E_MQTT_PASSWORD="wrong")
        poll = self.publishing(broker, "--mqtt-user", "farm", env=env)
        self.assertEqual(poll.wait(30), EXIT_BROKER, self.errors())
        lines = [line for line in self.errors().splitlines() if not line.startswith(("---", "0 ", "1 ", "response"))
                 and "requests" not in line]
        self.assertEqual(len(lines), 1, self.errors())
        self.assertIn("check --mqtt-user and the password", lines[0])

    def test_password_from_a_file_never_on_the_command_line(self):
        broker = self.password_broker()
        self.simulator("--sensors", "3")
        secret = os.path.join(self.directory, "secret")
        with open(secret, "w") as f:
            f.write("s3cret-pw\n")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub",
                                          ("-u", "farm", "-P", "s3cret-pw")))
        poll = self.publishing(broker, "--mqtt-user", "farm", "--mqtt-password-file", secret)
        wait_until(lambda: len(self.states(subscriber).get(3, [])) >= 1, 15, "readings")
        with open("/proc/%d/cmdline" % poll.pid, "rb") as f:
            self.assertNotIn(b"s3cret-pw", f.read())
        self.assertEqual(poll.stop(), 0, self.errors())


class Tls(PollerTest):
    def openssl(self, *arguments):
        subprocess.run([program("openssl"), *arguments], check=True, capture_output=True, cwd=self.directory,
                       timeout=60)

    def make_ca(self, name):
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                     "-days", "2", "-subj", "/CN=" + name)

    def tls_broker(self):
        self.make_ca("ca")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                     "/CN=127.0.0.1")
        with open(os.path.join(self.directory, "san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        self.openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "2", "-extfile", "san.ext")
        d = self.directory
        return self.broker("allow_anonymous true\ncafile %s/ca.pem\ncertfile %s/server.pem\nkeyfile %s/server.key\n"
                           % (d, d, d))

    def tls_poller(self, broker, ca, *options):
        return self.poller("--interval", "200", "--mqtt", "mqtts://127.0.0.1:%d" % broker.port, "--mqtt-ca",
                           os.path.join(self.directory, ca), "--mqtt-topic", self.prefix, *options)

    def test_wrong_ca_is_one_line_and_status_7(self):
        broker = self.tls_broker()
        self.make_ca("other")
        self.simulator("--sensors", "3")
        poll = self.tls_poller(broker, "other.pem")
        self.assertEqual(poll.wait(30), EXIT_BROKER, self.errors())
        said = [line for line in self.errors().splitlines() if line.startswith("rv7316e-cli:")]
        self.assertEqual(len(said), 1, self.errors())
        self.assertIn("check --mqtt-ca", said[0])

    def test_without_a_ca_file_the_systems_cas_check_the_broker(self):
        broker = self.tls_broker()
        self.simulator("--sensors", "3")
        poll = self.poller("--interval", "200", "--mqtt", "mqtts://127.0.0.1:%d" % broker.port, "--mqtt-topic",
                           self.prefix)
        # The test's own CA is in no system store.
        self.assertEqual(poll.wait(30), EXIT_BROKER, self.errors())
        self.assertIn("certificate verify failed", self.errors())

    def test_right_ca_publishes(self):
        broker = self.tls_broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub",
                                          ("--cafile", os.path.join(self.directory, "ca.pem"))))
        time.sleep(0.5)
        poll = self.tls_poller(broker, "ca.pem", "--count", "2")
        self.assertEqual(poll.wait(30), 0, self.errors())
        wait_until(lambda: len(self.states(subscriber).get(3, [])) == 2, 10, "the readings over TLS")


if __name__ == "__main__":
    CLI, SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
