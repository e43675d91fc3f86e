#!/usr/bin/env python3
"""rv7316e-monitor publishing with --mqtt, as rv7316e-cli poll does: against
rv7316e-sim on a pseudo-terminal and Debian's mosquitto started here on a
free loopback port (the broker, the subscriber and the children are those
of tests/mqtt/mqtt_poll_test.py). The window is drawn offscreen; SIGTERM
ends it as closing it would.

Usage: monitor_mqtt_test.py MONITOR SIM [unittest arguments]
"""

import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mqtt"))
import mqtt_poll_test as shared  # noqa: E402
from mqtt_poll_test import Process, Subscriber, program, read, wait_until  # noqa: E402

MONITOR = None
EXIT_AFTER_SIGTERM = 128 + signal.SIGTERM


class MonitorPublishing(shared.PollerTest):
    """The broker, the simulator and the children as the CLI's publishing
    tests have them; the monitor in place of the poller."""

    def setUp(self):
        super().setUp()
        self.csv = os.path.join(self.directory, "trend.csv")

    def monitor(self, broker, *options, env=None):
        # Its own settings folder: the sensors' names stay out of the user's.
        environment = dict(env or os.environ, QT_QPA_PLATFORM="offscreen",
                           XDG_CONFIG_HOME=os.path.join(self.directory, "config"))
        arguments = [MONITOR, "--port", self.link, "--addresses", "1,2", "--interval", "200", "--timeout", "100",
                     "--retries", "0", "--csv", self.csv, "--start", "--mqtt", "mqtt://127.0.0.1:%d" % broker.port,
                     "--mqtt-topic", self.prefix, *options]
        return self.keep(Process(arguments, os.path.join(self.directory, "monitor.out"),
                                 os.path.join(self.directory, "monitor.err"), env=environment))

    def rows(self):
        return max(0, read(self.csv).count("\n") - 1)

    def test_readings_reach_the_broker_and_a_stop_goes_offline_cleanly(self):
        broker = self.broker()
        self.simulator("--sensors", "2")
        subscriber = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/#", "sub"))
        monitor = self.monitor(broker)

        def states(address):
            return [json.loads(payload) for topic, _, _, payload in subscriber.messages()
                    if topic == "%s/%d/state" % (self.prefix, address)]

        wait_until(lambda: len(states(1)) >= 2 and len(states(2)) >= 2, 20, "readings of both sensors")
        self.assertEqual(states(1)[0]["result"], "reply")
        # Every published reading is in the log too: the spool takes it first.
        self.assertGreaterEqual(self.rows(), 4)
        monitor.signal(signal.SIGTERM)
        self.assertEqual(monitor.wait(15), EXIT_AFTER_SIGTERM, self.errors("monitor"))
        # The stop let the broker take what was in flight, then said offline.
        wait_until(lambda: (self.prefix + "/status", "offline") in [(t, p) for t, _, _, p in subscriber.messages()],
                   10, "offline")

    def test_refused_login_stops_publishing_while_polling_and_logging_go_on(self):
        passwords = os.path.join(self.directory, "passwords")
        subprocess.run([program("mosquitto_passwd"), "-c", "-b", passwords, "farm", "s3cret-pw"], check=True,
                       capture_output=True, timeout=30)
        broker = self.broker("allow_anonymous false\npassword_file %s\n" % passwords)
        self.simulator("--sensors", "2")
        monitor = self.monitor(broker, "--mqtt-user", "farm",
                               env=dict(os.environ, RV7316E_MQTT_PASSWORD="wrong"))
        wait_until(lambda: "check --mqtt-user and the password" in self.errors("monitor"), 20, "the refusal")
        logged = self.rows()
        wait_until(lambda: self.rows() >= logged + 4, 20, "rows after the refusal")
        self.assertIsNone(monitor.popen.poll(), "the monitor goes on: " + self.errors("monitor"))
        monitor.signal(signal.SIGTERM)
        self.assertEqual(monitor.wait(15), EXIT_AFTER_SIGTERM, self.errors("monitor"))


if __name__ == "__main__":
    MONITOR, shared.SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
