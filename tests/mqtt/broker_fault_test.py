#!/usr/bin/env python3
"""rv7316e-cli poll --mqtt against brokers that fail: a fake broker here on
loopback for what mosquitto cannot be made to do (take nothing, send a
malformed CONNACK or garbage, never answer), Debian's mosquitto for a login
refused after a first success and Home Assistant's birth flood, and a host
name whose first address has no broker. The sensors are rv7316e-sim on a
pseudo-terminal, as in mqtt_poll_test.py.

Usage: broker_fault_test.py CLI SIM [unittest arguments]
"""

import os
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mqtt_poll_test as base  # noqa: E402
from mqtt_poll_test import PollerTest, Process, program, read, wait_until  # noqa: E402

CONNACK_ACCEPTED = b"\x20\x02\x00\x00"
PINGREQ, PINGRESP = 0xC0, b"\xd0\x00"
CONNECT = 0x10


class FakeBroker:
    """Answers each CONNECT with `connack` (nothing when None), then sends
    `after`; answers PINGREQ and ignores everything else, PUBLISH included.
    Notes when each connection came."""

    def __init__(self, connack, after=b""):
        self.connack, self.after = connack, after
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.connects = []
        self.sockets = []
        self.stopped = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stopped:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.connects.append(time.monotonic())
            self.sockets.append(connection)
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    @staticmethod
    def packet(connection):
        """One MQTT packet: its type byte and body, None at the end."""
        head = connection.recv(1)
        if not head:
            return None
        length, shift = 0, 0
        while True:
            byte = connection.recv(1)
            if not byte:
                return None
            length += (byte[0] & 0x7F) << shift
            shift += 7
            if not byte[0] & 0x80:
                break
        body = b""
        while len(body) < length:
            chunk = connection.recv(length - len(body))
            if not chunk:
                return None
            body += chunk
        return head[0], body

    def serve(self, connection):
        try:
            while True:
                got = self.packet(connection)
                if got is None:
                    return
                kind = got[0] & 0xF0
                if kind == CONNECT and self.connack is not None:
                    connection.sendall(self.connack + self.after)
                elif kind == PINGREQ:
                    connection.sendall(PINGRESP)
        except OSError:
            return
        finally:
            connection.close()

    def stop(self):
        self.stopped = True
        self.server.close()
        for connection in self.sockets:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class FaultTest(PollerTest):
    def fake_broker(self, connack, after=b""):
        broker = FakeBroker(connack, after)
        self.keep(broker)
        return broker

    def outage_lines(self, name="poll"):
        return [line for line in self.errors(name).splitlines() if "readings wait in the spool" in line]

    def assert_no_library_words(self, name="poll"):
        self.assertNotIn("Unknown error", self.errors(name))
        self.assertNotIn("is back", self.errors(name))


class MisbehavingBroker(FaultTest):
    # A broker that logs in but takes nothing must be hammered ever less
    # often: 1 s, 2 s, 4 s, 8 s between attempts.
    ROWS = [
        ("connack_of_wrong_length", b"\x20\x03\x00\x00\x00", b"", "the broker sent a malformed reply"),
        ("garbage_after_a_good_connack", CONNACK_ACCEPTED, b"\x00\x05hello", "the broker sent a malformed reply"),
        ("a_reply_that_is_no_connack", b"\x30\x02\x00\x00", b"", "the broker sent a malformed reply"),
    ]

    def test_each_malformed_reply_is_named_and_the_back_off_grows(self):
        self.simulator("--sensors", "3")
        for name, connack, after, said in self.ROWS:
            with self.subTest(name):
                broker = self.fake_broker(connack, after)
                poll = self.poller("--interval", "200", "--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-topic",
                                   self.prefix, name=name)
                # Connects at 0, 1, 3, 7 and 15 s.
                wait_until(lambda: len(broker.connects) >= 5, 30, "five connects")
                self.assertEqual(poll.stop(), 0, self.errors(name))
                gaps = [b - a for a, b in zip(broker.connects, broker.connects[1:])][:4]
                for got, want in zip(gaps, [1, 2, 4, 8]):
                    self.assertGreater(got, want * 0.75, gaps)
                lines = self.outage_lines(name)
                # The same reason at most once a minute.
                self.assertEqual(len(lines), 1, self.errors(name))
                self.assertIn(said, lines[0])
                self.assert_no_library_words(name)
                broker.stop()

    def test_a_broker_that_never_acknowledges_is_dropped_after_30_s(self):
        broker = self.fake_broker(CONNACK_ACCEPTED)
        self.simulator("--sensors", "3")
        poll = self.poller("--interval", "200", "--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-topic",
                           self.prefix)
        wait_until(lambda: broker.connects, 10, "the connect")
        wait_until(lambda: self.outage_lines(), 45, "the outage")
        noticed = time.monotonic() - broker.connects[0]
        self.assertIn("the broker acknowledged nothing for 30 s", self.outage_lines()[0])
        self.assertGreater(noticed, 25)
        wait_until(lambda: len(broker.connects) >= 2, 10, "a reconnect")
        self.assert_no_library_words()
        # The stop's wait for the broker is bounded: it takes nothing.
        started = time.monotonic()
        self.assertEqual(poll.stop(), 0, self.errors())
        self.assertLess(time.monotonic() - started, 6)

    def test_a_broker_that_never_answers_the_connect_is_named(self):
        broker = self.fake_broker(None)
        self.simulator("--sensors", "3")
        self.poller("--interval", "200", "--mqtt", "mqtt://127.0.0.1:%d" % broker.port, "--mqtt-topic", self.prefix)
        wait_until(lambda: self.outage_lines(), 25, "the outage")
        self.assertIn("the broker did not answer the connect for 10 s", self.outage_lines()[0])
        self.assert_no_library_words()


class RefusedLater(FaultTest):
    def test_a_login_refused_after_a_first_success_is_named_and_the_broker_tried_again(self):
        passwords = os.path.join(self.directory, "passwords")

        def set_password(password):
            subprocess.run([program("mosquitto_passwd"), "-c", "-b", passwords, "farm", password], check=True,
                           capture_output=True, timeout=10)
            os.chmod(passwords, 0o600)

        set_password("s3cret-pw")
        broker = self.broker("allow_anonymous false\npassword_file %s\n" % passwords)
        self.simulator("--sensors", "3")
        secret = os.path.join(self.directory, "secret")
        with open(secret, "w") as f:
            f.write("s3cret-pw\n")
        poll = self.publishing(broker, "--mqtt-user", "farm", "--mqtt-password-file", secret)
        wait_until(lambda: read(poll.stdout).count("\n") >= 6, 15, "polls")
        time.sleep(0.5)
        broker.stop()
        set_password("changed-pw")
        broker.start()
        wait_until(lambda: "refused the login" in self.errors(), 20, "the refusal")
        lines = self.outage_lines()
        self.assertIn("the broker closed the connection", lines[0])
        self.assertIn("the broker refused the login: not authorised", lines[-1])
        self.assertIsNone(poll.popen.poll(), "a refusal after a first success is an outage")
        # Mended: the broker takes readings again.
        broker.stop()
        set_password("s3cret-pw")
        broker.start()
        wait_until(lambda: "is back" in self.errors(), 45, "the broker back")
        self.assertEqual(poll.stop(), 0, self.errors())


class HomeAssistantBirth(FaultTest):
    def test_a_flood_of_online_announcements_republishes_the_configs_at_most_once_per_5_s(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        subscriber = self.keep(base.Subscriber(self.directory, broker.port, "ha/sensor/#", "sub"))
        time.sleep(0.5)
        poll = self.publishing(broker, "--ha-discovery", "ha", interval="100")
        configs = lambda: len(subscriber.messages())
        wait_until(lambda: configs() >= base.SENSOR_CONFIGS, 15, "the configs")
        started = time.monotonic()
        # --repeat, not -l: mosquitto_pub 2.0's -l at QoS 0 stalls now and
        # then partway through a burst (2 of 100 runs of 1,000 lines).
        flood = subprocess.run([program("mosquitto_pub"), "-h", "127.0.0.1", "-p", str(broker.port), "-t",
                                "ha/status", "-m", "online", "--repeat", "1000"], timeout=30)
        self.assertEqual(flood.returncode, 0)
        flooded = time.monotonic() - started
        wait_until(lambda: configs() >= 2 * base.SENSOR_CONFIGS, 15, "the configs again")
        time.sleep(7)
        republished = configs() // base.SENSOR_CONFIGS - 1
        self.assertEqual(configs() % base.SENSOR_CONFIGS, 0)
        self.assertGreaterEqual(republished, 1)
        self.assertLessEqual(republished, 1 + int(flooded // 5), "%d re-publishes" % republished)
        polls_before = read(poll.stdout).count("\n")
        time.sleep(1)
        self.assertGreater(read(poll.stdout).count("\n"), polls_before, "polling goes on")
        self.assertEqual(poll.stop(), 0, self.errors())


class HostNames(FaultTest):
    """The poller sees its own /etc/hosts (a mount namespace of its own),
    where localhost is ::1 first and 127.0.0.1 second; the broker listens on
    127.0.0.1 only."""

    HOSTS = "::1 localhost\n127.0.0.1 localhost\n"

    def namespaced(self, command):
        hosts = os.path.join(self.directory, "hosts")
        with open(hosts, "w") as f:
            f.write(self.HOSTS)
        return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts, *command]

    def check_machine(self):
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
        except OSError:
            self.skipTest("this machine has no ::1")
        probe = subprocess.run(self.namespaced(["getent", "ahosts", "localhost"]), capture_output=True, text=True,
                               timeout=10)
        if probe.returncode != 0:
            self.skipTest("cannot make a mount namespace with its own /etc/hosts: " + probe.stderr.strip())
        if not probe.stdout.startswith("::1"):
            self.skipTest("the resolver does not put ::1 first: " + probe.stdout.splitlines()[0])

    def test_every_address_of_the_name_is_tried_in_order(self):
        self.check_machine()
        tls = base.Tls("test_right_ca_publishes")
        tls.directory = self.directory
        tls.children = self.children
        rows = [("mqtt", lambda: (self.broker(), [])),
                ("mqtts", lambda: (tls.tls_broker(), ["--mqtt-ca", os.path.join(self.directory, "ca.pem")]))]
        self.simulator("--sensors", "3")
        for scheme, make in rows:
            with self.subTest(scheme):
                broker, options = make()
                subscriber = self.keep(base.Subscriber(self.directory, broker.port, self.prefix + "/+/state",
                                                       "sub-" + scheme,
                                                       ["--cafile", os.path.join(self.directory, "ca.pem")]
                                                       if scheme == "mqtts" else []))
                time.sleep(0.5)
                arguments = [base.CLI, "-p", self.link, "poll", "--addresses", "1-3", "--timeout", "100",
                             "--retries", "0", "--interval", "200", "--count", "3", "--mqtt",
                             "%s://localhost:%d" % (scheme, broker.port), "--mqtt-topic", self.prefix, *options]
                name = "poll-" + scheme
                poll = self.keep(Process(self.namespaced(arguments), os.path.join(self.directory, name + ".out"),
                                         os.path.join(self.directory, name + ".err")))
                self.assertEqual(poll.wait(30), 0, self.errors(name))
                wait_until(lambda: len(self.states(subscriber).get(3, [])) == 3, 10, "the readings")
                self.assertNotIn("tried again", self.errors(name))
                broker.stop()


if __name__ == "__main__":
    base.CLI, base.SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
