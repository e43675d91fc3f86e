#!/usr/bin/env python3
"""rv7316e-cli poll --ha-discovery and ha-forget against Debian's mosquitto
started on a free loopback port and rv7316e-sim. Home Assistant's side is
played by its own rules: every value_template is rendered with jinja2 as
Home Assistant renders it (value_json the state's JSON, this.state what the
entity shows, "unavailable" after an outage), and the result is kept,
ignored (an empty render) or refused (a number or a time that does not
parse, which Home Assistant logs as an error).

Usage: home_assistant_test.py CLI SIM [unittest arguments]
"""

import datetime
import json
import os
import subprocess
import sys
import time
import unittest

import jinja2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mqtt_poll_test as base  # noqa: E402
from mqtt_poll_test import PollerTest, Subscriber, program, retained, wait_until  # noqa: E402

IGNORED = object()
TEMPLATES = jinja2.Environment()
REGISTERS = ["moisture", "voltage", "scale", "offset", "max", "min", "da_max", "da_min"]
HEALTH = ["reply_time", "failed_in_row", "failed_total", "last_good"]


def render(config, payload, state="unavailable"):
    """What Home Assistant makes of a state message for this entity:
    IGNORED for an empty render, else the value it keeps; an error where
    it would log one."""
    value_json = json.loads(payload)
    text = TEMPLATES.from_string(config["value_template"]).render(
        value=payload, value_json=value_json, this={"state": state}).strip()
    if text == "":
        return IGNORED
    if config.get("device_class") == "timestamp":
        parsed = datetime.datetime.fromisoformat(text)
        if parsed.tzinfo is None:
            raise ValueError("a timestamp without its time zone: " + text)
        return parsed
    if "unit_of_measurement" in config or "state_class" in config:
        return float(text)  # ValueError: "non-numeric value"
    return text


class HomeAssistant(PollerTest):
    def ha_poller(self, broker, *options, line="farm/line1", name="poll", interval="200"):
        return self.publishing(broker, "--ha-discovery", "--line", line, *options, name=name, interval=interval)

    def configs(self, broker):
        """The retained configs, by topic, as JSON."""
        return {t: json.loads(p) for t, _, _, p in retained(broker.port, "homeassistant/#") if p}

    def devices(self, configs):
        return {c["device"]["identifiers"][0] for c in configs.values()}

    def test_five_addresses_on_three_sensors_are_three_devices_via_the_line_with_states_ha_accepts(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        states = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        announced = self.keep(Subscriber(self.directory, broker.port, "homeassistant/#", "ha"))
        poll = self.ha_poller(broker, "--addresses", "1-5")
        wait_until(lambda: len(self.states(states).get(5, [])) >= 2 and len(announced.messages()) >= 39, 20,
                   "the states and the configs")
        self.assertEqual(poll.stop(), 0, self.errors())
        configs = self.configs(broker)
        line = "rv7316e_farm_2fline1"
        self.assertEqual(self.devices(configs), {line, line + "_1", line + "_2", line + "_3"})
        for topic, config in configs.items():
            if "/line_" in topic:
                self.assertEqual(config["device"]["model"], "RV7316E line")
            else:
                self.assertEqual(config["device"]["via_device"], line, topic)

        failed = json.dumps(self.states(states)[4][-1])
        answered = json.dumps(self.states(states)[1][-1])
        for address in (1, 2, 3):
            for entity in REGISTERS:
                config = configs["homeassistant/sensor/%s/%d_%s/config" % (line, address, entity)]
                for state in ("unavailable", "unknown", "12.5"):
                    self.assertIs(render(config, failed, state), IGNORED, (entity, state))
                self.assertIsNot(render(config, answered), IGNORED, entity)
            health = {e: configs["homeassistant/sensor/%s/%d_%s/config" % (line, address, e)] for e in HEALTH}
            self.assertIs(render(health["reply_time"], failed), IGNORED)
            self.assertEqual(render(health["failed_in_row"], failed), float(json.loads(failed)["failed_in_row"]))
            self.assertIs(render(health["last_good"], failed), IGNORED)  # address 4 never answered
            self.assertGreater(render(health["reply_time"], answered), 0)
            self.assertIsInstance(render(health["last_good"], answered), datetime.datetime)

    def test_expire_after_outlasts_a_round_of_24_addresses_with_retries(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        poll = self.ha_poller(broker, "--addresses", "1-24", "--timeout", "1000", "--retries", "2", interval="1000")
        announced = self.keep(Subscriber(self.directory, broker.port, "homeassistant/#", "ha"))
        wait_until(lambda: len(announced.messages()) >= 3, 20, "the configs of address 1")
        poll.stop()
        config = json.loads(next(m[3] for m in announced.messages() if m[0].endswith("/1_moisture/config")))
        # 24 silent addresses, 3 requests of 1 s each, then the interval.
        self.assertEqual(config["expire_after"], 24 * 3 + 1)

    def test_two_lines_differing_only_in_slash_and_underscore_are_disjoint(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        for number, line in enumerate(["vm/tty-sim", "vm_tty-sim"]):
            poll = self.ha_poller(broker, "--count", "3", line=line, name="poll%d" % number)
            self.assertEqual(poll.wait(30), 0, self.errors("poll%d" % number))
        configs = self.configs(broker)
        self.assertEqual(len(configs), 2 * 39)
        self.assertEqual(len({c["unique_id"] for c in configs.values()}), 2 * 39)
        self.assertEqual(len(self.devices(configs)), 2 * 4)

    def test_a_run_with_fewer_addresses_removes_the_others_keeps_the_silent_and_migrates_the_old_naming(self):
        broker = self.broker()
        sim = self.simulator("--sensors", "3")
        # What the earlier naming left: this prefix's sensors 1 and 9, and a
        # twin prefix's that made the same node.
        node = "rv7316e_" + "".join(c if c.isalnum() or c == "-" else "_" for c in self.prefix)
        old = []
        for address, prefix in ((1, self.prefix), (9, self.prefix), (7, self.prefix.replace("/", "_"))):
            for register in REGISTERS:
                topic = "homeassistant/sensor/%s_%d/%s/config" % (node, address, register)
                payload = json.dumps({"name": register, "state_topic": "%s/%d/state" % (prefix, address),
                                      "device": {"identifiers": ["%s_%d" % (node, address)]}}, separators=(",", ":"))
                subprocess.run([program("mosquitto_pub"), "-p", str(broker.port), "-r", "-q", "1", "-t", topic,
                                "-m", payload], check=True, timeout=10)
                old.append((topic, address))
        poll = self.ha_poller(broker, "--addresses", "1-3", "--duration", "3")
        self.assertEqual(poll.wait(30), 0, self.errors())
        configs = self.configs(broker)
        self.assertEqual({t for t, a in old if t in configs}, {t for t, a in old if a == 7})
        line = "rv7316e_farm_2fline1"
        self.assertEqual(self.devices(configs) - {node + "_7"}, {line, line + "_1", line + "_2", line + "_3"})
        moisture = configs["homeassistant/sensor/%s/1_moisture/config" % line]
        # The names Home Assistant makes the entity id of stay as they were.
        self.assertEqual((moisture["device"]["name"], moisture["name"]), ("RV7316E 1 (%s)" % self.prefix, "Moisture"))

        sim.stop()
        self.simulator("--sensors", "1", name="sim2")
        poll = self.ha_poller(broker, "--addresses", "1,3", "--duration", "3", name="again")
        self.assertEqual(poll.wait(30), 2, self.errors("again"))  # 3 never answered
        # 2 left the plan; 3 is in it, silent, and shows as unavailable.
        self.assertEqual(self.devices(self.configs(broker)) - {node + "_7"}, {line, line + "_1", line + "_3"})

    def test_ha_forget_removes_some_devices_then_the_whole_line_and_nothing_else(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        poll = self.ha_poller(broker, "--count", "3")
        self.assertEqual(poll.wait(30), 0, self.errors())
        other = "homeassistant/sensor/rv7316e_farm_2fline2/1_moisture/config"
        subprocess.run([program("mosquitto_pub"), "-p", str(broker.port), "-r", "-q", "1", "-t", other, "-m",
                        json.dumps({"device": {"identifiers": ["rv7316e_farm_2fline2_1"],
                                               "via_device": "rv7316e_farm_2fline2"}}, separators=(",", ":"))],
                       check=True, timeout=10)
        url = "mqtt://127.0.0.1:%d" % broker.port
        line = "rv7316e_farm_2fline1"

        some = subprocess.run([base.CLI, "ha-forget", "--mqtt", url, "--line", "farm/line1", "--addresses", "2"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(some.returncode, 0, some.stderr)
        self.assertEqual(len(some.stdout.splitlines()), 12)
        self.assertIn("12 configs of line farm/line1 removed", some.stderr)
        self.assertEqual(self.devices(self.configs(broker)), {line, line + "_1", line + "_3", "rv7316e_farm_2fline2_1"})

        whole = subprocess.run([base.CLI, "ha-forget", "--mqtt", url, "--line", "farm/line1"], capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        self.assertEqual(len(whole.stdout.splitlines()), 2 * 12 + 3)
        self.assertEqual(list(self.configs(broker)), [other])

        again = subprocess.run([base.CLI, "ha-forget", "--mqtt", url, "--line", "farm/line1"], capture_output=True,
                               text=True, timeout=30)
        self.assertEqual((again.returncode, again.stdout), (0, ""))
        self.assertIn("no configs of line farm/line1 found under homeassistant", again.stderr)

        away = subprocess.run([base.CLI, "ha-forget", "--mqtt", "mqtt://127.0.0.1:%d" % base.free_port(), "--line",
                               "farm/line1"], capture_output=True, text=True, timeout=30)
        self.assertEqual(away.returncode, base.EXIT_BROKER, away.stderr)
        self.assertIn("cannot reach the broker", away.stderr)

    def test_health_of_a_silenced_sensor(self):
        broker = self.broker()
        sim = self.simulator("--sensors", "3")
        states = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/#", "sub"))
        announced = self.keep(Subscriber(self.directory, broker.port, "homeassistant/#", "ha"))
        self.ha_poller(broker, "--timeout", "50")
        wait_until(lambda: len(self.states(states).get(3, [])) >= 2 and len(announced.messages()) >= 39, 15,
                   "readings and configs")
        sim.stop()
        self.simulator("--sensors", "2", name="sim2")
        wait_until(lambda: any(s["failed_in_row"] >= 3 for s in self.states(states)[3]), 20, "three failed polls")
        readings = self.states(states)[3]
        last_reply = [s for s in readings if s["result"] == "reply"][-1]
        failed = next(s for s in readings if s["failed_in_row"] >= 3)
        self.assertEqual(failed["last_good"], last_reply["time"])
        self.assertGreaterEqual(failed["failed_total"], failed["failed_in_row"])
        self.assertEqual(readings[0]["failed_total"], 0)
        # The fields a script reads are as they were, the health after them.
        self.assertEqual(list(failed)[:len(base.JSON_KEYS)], base.JSON_KEYS)

        configs = self.configs(broker)
        node = "homeassistant/sensor/rv7316e_farm_2fline1/"
        payload = json.dumps(failed)
        self.assertEqual(render(configs[node + "3_failed_in_row/config"], payload), failed["failed_in_row"])
        self.assertEqual(render(configs[node + "3_last_good/config"], payload),
                         datetime.datetime.fromisoformat(last_reply["time"]))
        self.assertIs(render(configs[node + "3_reply_time/config"], payload), IGNORED)
        line_state = [json.loads(p) for t, _, _, p in retained(broker.port, self.prefix + "/line")]
        self.assertEqual(len(line_state), 1)
        self.assertEqual(set(line_state[0]), {"spool", "dropped"})
        broker_entity = configs["homeassistant/binary_sensor/rv7316e_farm_2fline1/line_broker/config"]
        self.assertEqual((broker_entity["state_topic"], broker_entity["payload_on"]), (self.prefix + "/status", "online"))

    def test_last_good_states_are_sent_again_after_home_assistant_comes_online(self):
        broker = self.broker()
        self.simulator("--sensors", "3")
        states = self.keep(Subscriber(self.directory, broker.port, self.prefix + "/+/state", "sub"))
        announced = self.keep(Subscriber(self.directory, broker.port, "ha/#", "ha"))
        # One round a minute: without the states sent again Home Assistant
        # would wait that long.
        poll = self.publishing(broker, "--ha-discovery", "ha", "--line", "farm/line1", interval="60000")
        wait_until(lambda: len(self.states(states)) == 3 and len(announced.messages()) >= 39, 20, "a round")
        first = {a: s[0] for a, s in self.states(states).items()}
        started = time.monotonic()
        subprocess.run([program("mosquitto_pub"), "-p", str(broker.port), "-t", "ha/status", "-m", "online"],
                       check=True, timeout=10)
        wait_until(lambda: all(len(s) == 2 for s in self.states(states).values()), 10, "the states again")
        self.assertLess(time.monotonic() - started, 10)
        for address, readings in self.states(states).items():
            self.assertEqual(readings[1], first[address])
            self.assertNotIn("replayed", readings[1])
        # The configs went out before the states, but reach their own
        # subscriber in its own time.
        wait_until(lambda: len(announced.messages()) >= 2 * 39, 10, "the configs again")
        self.assertEqual(poll.stop(), 0, self.errors())


if __name__ == "__main__":
    base.CLI, base.SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
