#!/usr/bin/env python3
"""The farm broker's configuration as the package ships it
(packaging/mosquitto/), run as Debian runs it: mosquitto -c on Debian's own
/etc/mosquitto/mosquitto.conf with the shipped files in its include_dir.
The test moves only what must move: every path into its own directory, the
shipped listener to a free loopback port, the bridge's address to the
central broker it starts. Logins come from password files made here with
mosquitto_passwd; what arrives is read with mosquitto_sub.

Usage: farm_broker_test.py CLI SIM [unittest arguments]
"""

import os
import pwd
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mqtt_poll_test as base  # noqa: E402
from mqtt_poll_test import ChildrenTest, Process, free_port, program, read, wait_until  # noqa: E402

CLI = SIM = None
SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "mosquitto")
DEBIAN_CONF = "/etc/mosquitto/mosquitto.conf"
# Debian's default queue per client.
DEBIAN_QUEUE = 1000


def moved(text, values):
    """text with each option of values given that value instead of its own;
    an option the text does not set fails, so a renamed setting shows."""
    lines, found = [], set()
    for line in text.splitlines():
        words = line.split(None, 1)
        if words and words[0] in values:
            line = "%s %s" % (words[0], values[words[0]])
            found.add(words[0])
        lines.append(line)
    missing = sorted(set(values) - found)
    if missing:
        raise AssertionError("the configuration sets no " + ", ".join(missing))
    return "\n".join(lines) + "\n"


def shipped(name):
    return read(os.path.join(SHIPPED, name))


def option(text, name):
    """The value the configuration text gives option name."""
    for line in text.splitlines():
        words = line.split(None, 1)
        if words and words[0] == name:
            return words[1].strip()
    raise AssertionError("the configuration sets no " + name)


def stop(popen):
    if popen.poll() is None:
        popen.kill()
        popen.wait(5)


class Broker:
    """mosquitto on Debian's main configuration, with files of conf.d given
    as texts, in a directory of its own under the test's."""

    def __init__(self, directory, name, port, files):
        self.directory = os.path.join(directory, name)
        self.port = port
        self.log = os.path.join(self.directory, "mosquitto.log")
        conf_d = os.path.join(self.directory, "conf.d")
        os.makedirs(conf_d)
        if not os.path.isfile(DEBIAN_CONF):
            raise unittest.SkipTest(DEBIAN_CONF + " is missing: not Debian's mosquitto")
        main = moved(read(DEBIAN_CONF), {
            "pid_file": os.path.join(self.directory, "mosquitto.pid"),
            "persistence_location": self.directory + "/",
            "log_dest": "file " + self.log,
            "include_dir": conf_d,
        })
        self.config = os.path.join(self.directory, "mosquitto.conf")
        with open(self.config, "w") as f:
            # As root, mosquitto would become the user mosquitto, who cannot
            # read the test's files.
            f.write("user %s\n" % pwd.getpwuid(os.getuid()).pw_name + main)
        for file_name, text in files.items():
            with open(os.path.join(conf_d, file_name), "w") as f:
                f.write(text)
        self.process = None

    def start(self):
        self.process = Process([program("mosquitto"), "-c", self.config], os.path.join(self.directory, "out"),
                               os.path.join(self.directory, "err"))

        def listening():
            if self.process.popen.poll() is not None:
                raise AssertionError("mosquitto ended: %s%s" % (read(self.log), read(os.path.join(self.directory,
                                                                                                  "err"))))
            return base.listening(self.port)

        wait_until(listening, 10, "the broker to listen")

    def stop(self):
        if self.process:
            self.process.stop()
        self.process = None


class BrokerTest(ChildrenTest):
    directory_prefix = "rv7316e_farm_broker_"

    def password_file(self, name, logins):
        path = os.path.join(self.directory, name + ".passwd")
        open(path, "w").close()
        for user, password in logins.items():
            subprocess.run([program("mosquitto_passwd"), "-b", path, user, password], check=True, timeout=10,
                           capture_output=True)
        return path

    def broker(self, name, files, port=None):
        broker = self.keep(Broker(self.directory, name, port or free_port(), files))
        broker.start()
        return broker

    def farm_broker(self, name, logins, extra_files=None):
        """The shipped farm.conf on Debian's mosquitto.conf, with these logins."""
        port = free_port()
        farm = moved(shipped("farm.conf"), {"listener": "%d 127.0.0.1" % port,
                                            "password_file": self.password_file(name, logins)})
        return self.broker(name, {"farm.conf": farm, **(extra_files or {})}, port)

    def debian_broker(self, name):
        """Debian's configuration alone, but for a loopback listener of the test's."""
        port = free_port()
        return self.broker(name, {"listener.conf": "listener %d 127.0.0.1\nallow_anonymous true\n" % port}, port)

    def client(self, tool, broker, login, *arguments, timeout=30, stdin=None):
        options = ["-h", "127.0.0.1", "-p", str(broker.port), "-q", "1"]
        if login:
            options += ["-u", login[0], "-P", login[1]]
        return subprocess.run([program(tool), *options, *arguments], input=stdin, capture_output=True, text=True,
                              timeout=timeout)


FARM_LOGINS = {"farm": "farm-pw", "central": "central-pw"}


class FarmBroker(BrokerTest):
    def test_a_login_from_the_password_file_is_taken_any_other_refused(self):
        broker = self.farm_broker("farm", FARM_LOGINS)
        rows = [
            ("the right password", ("farm", "farm-pw"), True),
            ("a wrong password", ("farm", "wrong"), False),
            ("another user's password", ("farm", "central-pw"), False),
            ("a user not in the file", ("stranger", "farm-pw"), False),
            ("no login at all", None, False),
        ]
        for name, login, taken in rows:
            with self.subTest(name):
                result = self.client("mosquitto_pub", broker, login, "-t", "rv7316e/test", "-m", "x", timeout=10)
                if taken:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("not authorised", result.stderr)

    def test_a_poller_logged_in_from_its_password_file_publishes(self):
        broker = self.farm_broker("farm", FARM_LOGINS)
        link = os.path.join(self.directory, "line")
        self.keep(Process([SIM, "--sensors", "3", "--link", link], os.path.join(self.directory, "sim.out"),
                          os.path.join(self.directory, "sim.err")))
        wait_until(lambda: os.path.exists(link), 10, "the simulator")
        secret = os.path.join(self.directory, "secret")
        with open(secret, "w") as f:
            f.write("farm-pw\n")
        consumer = ("central", "central-pw")
        session = ["-c", "-i", "consumer", "-t", "rv7316e/farm/+/state"]
        result = self.client("mosquitto_sub", broker, consumer, *session, "-E", timeout=10)
        self.assertEqual(result.returncode, 0, result.stderr)
        poll = subprocess.run([CLI, "-p", link, "poll", "--addresses", "1-3", "--interval", "200", "--count", "2",
                               "--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-user", "farm",
                               "--mqtt-password-file", secret, "--mqtt-topic", "rv7316e/farm"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(poll.returncode, 0, poll.stderr)
        result = self.client("mosquitto_sub", broker, consumer, *session, "-C", "7", "-W", "3", "-F", "%t")
        self.assertEqual(sorted(result.stdout.split()), ["rv7316e/farm/%d/state" % a for a in (1, 1, 2, 2, 3, 3)])

    def test_a_subscriber_away_gets_what_the_queue_holds(self):
        # Rows: the broker, its login, how many of the readings published
        # while the subscriber was away it gets when it comes back.
        published = 2500
        rows = [
            ("Debian's defaults drop past 1000", lambda: self.debian_broker("debian"), None, DEBIAN_QUEUE),
            ("the shipped configuration keeps them all", lambda: self.farm_broker("farm", FARM_LOGINS),
             ("farm", "farm-pw"), published),
        ]
        for name, start, login, expected in rows:
            with self.subTest(name):
                broker = start()
                away = ["-c", "-i", "away", "-t", "rv7316e/+/+/state"]
                result = self.client("mosquitto_sub", broker, login, *away, "-E", timeout=10)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = "".join("reading %d\n" % i for i in range(published))
                result = self.client("mosquitto_pub", broker, login, "-t", "rv7316e/farm/1/state", "-l",
                                     stdin=lines)
                self.assertEqual(result.returncode, 0, result.stderr)
                result = self.client("mosquitto_sub", broker, login, *away, "-C", str(expected + 1), "-W", "3")
                got = result.stdout.splitlines()
                self.assertEqual(len(got), expected)
                self.assertEqual(got, ["reading %d" % i for i in range(expected)])
                dropped = "Outgoing messages are being dropped for client away."
                if expected < published:
                    self.assertIn(dropped, read(broker.log))
                else:
                    self.assertNotIn(dropped, read(broker.log))
                broker.stop()


class Bridge(BrokerTest):
    def brokers(self):
        """The central broker with the bridge example's login, and the farm
        broker with the bridge example pointing at it."""
        example = shipped("bridge.conf")
        central_logins = dict(FARM_LOGINS)
        central_logins[option(example, "remote_username")] = option(example, "remote_password")
        central = self.farm_broker("central", central_logins)
        bridge = moved(example, {"address": "127.0.0.1:%d" % central.port})
        farm = self.farm_broker("farm", FARM_LOGINS, {"bridge.conf": bridge})
        bridged = "as %s " % option(example, "remote_clientid")
        wait_until(lambda: bridged in read(central.log), 20, "the bridge to connect")
        return central, farm

    def central_subscriber(self, central, count):
        consumer = ("central", "central-pw")
        # A session the central broker keeps across its restart, there
        # before anything is published.
        session = ["-c", "-i", "central-consumer", "-t", "#"]
        result = self.client("mosquitto_sub", central, consumer, *session, "-E", timeout=10)
        self.assertEqual(result.returncode, 0, result.stderr)
        received = os.path.join(self.directory, "received")
        with open(received, "w") as out:
            subscriber = subprocess.Popen([program("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(central.port),
                                           "-u", consumer[0], "-P", consumer[1], "-q", "1", *session, "-C",
                                           str(count), "-W", "60", "-F", "%t %q %p"], stdout=out,
                                          stderr=subprocess.DEVNULL)
        self.addCleanup(stop, subscriber)
        return subscriber, received

    def publish_on_farm(self, farm, topic, lines):
        result = self.client("mosquitto_pub", farm, ("farm", "farm-pw"), "-t", topic, "-l", stdin=lines)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_example_forwards_the_readings_at_qos_1_and_nothing_else(self):
        central, farm = self.brokers()
        subscriber, received = self.central_subscriber(central, 2)
        self.publish_on_farm(farm, "other/topic", "not forwarded\n")
        self.publish_on_farm(farm, "rv7316e/farm/1/state", "a\nb\n")
        self.assertEqual(subscriber.wait(30), 0)
        self.assertEqual(read(received).splitlines(), ["rv7316e/farm/1/state 1 a", "rv7316e/farm/1/state 1 b"])

    def test_readings_taken_while_the_central_broker_is_down_arrive_after_it_returns(self):
        central, farm = self.brokers()
        subscriber, received = self.central_subscriber(central, 100)
        central.stop()
        self.publish_on_farm(farm, "rv7316e/farm/1/state", "".join("reading %d\n" % i for i in range(100)))
        central.start()
        self.assertEqual(subscriber.wait(60), 0)
        self.assertEqual(read(received).splitlines(), ["rv7316e/farm/1/state 1 reading %d" % i for i in range(100)])


if __name__ == "__main__":
    CLI, SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
