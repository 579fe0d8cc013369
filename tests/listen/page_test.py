"""kelvarin-listen --http as its users meet it: the page in a real headless Chromium,
/metrics read by a strict parser and by Prometheus' own, the refusal of addresses
that other machines reach, and clients that stop reading, which must hold up no one.

Run through ctest (KELVARIN_BUILD_DIR, and scripts/ on PYTHONPATH for chromium_page)."""

import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request
import wave

import pytest
from prometheus_client.parser import text_string_to_metric_families

BLOCK = 18432  # samples of 3 s at 6144 Hz
RATE = 6144


def build_dir():
    path = os.environ.get("KELVARIN_BUILD_DIR")
    if not path:
        pytest.fail("KELVARIN_BUILD_DIR is not set (run the tests through ctest)")
    return path


def listen_tool():
    return os.path.join(build_dir(), "tools", "listen", "kelvarin-listen")


def noise(count, seed):
    return random.Random(seed).randbytes(count)


def write_card_wav(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(samples)


def planted(length, sounds):
    """Noise of `length` samples with each (sound, at) copied in."""
    recording = bytearray(noise(length, 40))
    for sound, at in sounds:
        recording[at:at + len(sound)] = sound
    return bytes(recording)


class Listener:
    """kelvarin-listen with raw 6144 Hz samples on its standard input, fed by the test,
    and --http on a port the system chooses."""

    def __init__(self, directory, patterns, *options):
        self.directory = directory
        source = ["--input", "-", "--raw", "u8:6144:1"]
        self.events_path = directory / "events.jsonl"
        self.errors_path = directory / "errors.txt"
        self.errors = open(self.errors_path, "wb")
        self.process = subprocess.Popen(
            [listen_tool(), *map(str, patterns), *source, "--events", str(self.events_path),
             "--http", "127.0.0.1:0", *options],
            cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.errors)
        said = self.wait_for(lambda: re.search(r"the page is at (http://\S+)", self.said()),
                             what="the page's address on standard error")
        self.url = said.group(1)
        self.wait_for(lambda: self.get("healthz")[0] == 200, what="the started event")

    def said(self):
        return self.errors_path.read_text(errors="replace")

    def wait_for(self, condition, timeout=20, what="it"):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if self.process.poll() is not None and not condition():
                pytest.fail(f"the listener ended ({self.process.returncode}) before {what}: "
                            f"{self.said()}")
            if time.monotonic() > deadline:
                pytest.fail(f"not within {timeout} s: {what}; it said: {self.said()}")
            time.sleep(0.02)

    def feed(self, samples):
        self.process.stdin.write(samples)
        self.process.stdin.flush()

    def events(self, kind=None):
        if not self.events_path.exists():
            return []
        lines = self.events_path.read_text().splitlines()
        events = [json.loads(line) for line in lines]
        return [e for e in events if kind is None or e["event"] == kind]

    def get(self, path, headers=None):
        request = urllib.request.Request(self.url + path.lstrip("/"), headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.stdin.close()
        status = self.process.wait(timeout=20)
        self.errors.close()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.errors.close()


@pytest.fixture
def sounds(tmp_path):
    """Patterns a and b, each a block of noise, as files."""
    a, b = noise(BLOCK, 10), noise(BLOCK, 20)
    write_card_wav(tmp_path / "a.wav", a)
    write_card_wav(tmp_path / "b.wav", b)
    return {"a": a, "b": b, "files": [tmp_path / "a.wav", tmp_path / "b.wav"]}


@pytest.fixture
def listeners():
    started = []
    yield started
    for listener in started:
        listener.kill()


# ----- the page in Chromium -------------------------------------------------------------

CHART = "document.getElementById('chart')"
ROWS = """[...document.querySelectorAll('#occurrences tbody tr')].map(r => ({
  time: Number(r.dataset.time), shown: Number(r.dataset.shownAt || 0),
  block: Number(r.dataset.block), name: r.cells[1].textContent,
  value: Number(r.cells[2].textContent), audio: r.querySelector('audio')?.getAttribute('src')}))"""
STATE = "document.getElementById('state').dataset.state"


@pytest.mark.skipif(shutil.which("chromium") is None,
                    reason="Debian's chromium is not installed (scripts/install-deps.sh --tests)")
def test_the_page_draws_the_values_live_and_each_occurrence_within_a_second(
        tmp_path, sounds, listeners):
    from chromium_page import ChromiumPage

    listener = Listener(tmp_path, sounds["files"], "--save-matches", tmp_path / "matches",
                        "--status-every", "0.5")
    listeners.append(listener)
    # Three blocks of noise first: values, but nothing found.
    recording = planted(9 * BLOCK, [(sounds["a"], 3 * BLOCK), (sounds["b"], 5 * BLOCK + 7000)])
    listener.feed(recording[:3 * BLOCK])
    with ChromiumPage() as browser:
        browser.open(listener.url)
        # Two patterns, a value of each for each of the three blocks.
        browser.wait_for(f"{CHART}.dataset.points >= 6 && {STATE} === 'listening'")
        assert browser.evaluate(f"Number({CHART}.dataset.marks)") == 0
        assert browser.evaluate("document.querySelectorAll('#occurrences tbody tr').length") == 0

        # The sounds, and a block after them so that they are final.
        listener.feed(recording[3 * BLOCK:])
        occurrences = listener.wait_for(lambda: len(listener.events("occurrence")) == 2 and
                                        listener.events("occurrence"), what="two occurrences")
        rows = browser.wait_for(
            f"(() => {{ const rows = {ROWS}; return rows.length === 2 && rows.every(r => r.shown) "
            "&& rows; })()", timeout=5)
        assert browser.evaluate(f"Number({CHART}.dataset.marks)") == 2
        # Newest first, each drawn within a second of its event.
        for row, event in zip(rows, reversed(occurrences)):
            assert row["name"] == event["name"]
            assert row["block"] == event["block"]
            assert row["value"] == event["value"]
            assert 0 <= row["shown"] - row["time"] < 1000, (row, event)
        browser.wait_for(f"{CHART}.dataset.points >= 18")  # all nine blocks

        # The player plays the file the listener saved, and only such files are served.
        for row, event in zip(rows, reversed(occurrences)):
            name = os.path.basename(event["match_file"])
            assert row["audio"] == f"matches/{name}"
            status, headers, body = listener.get(row["audio"])
            assert status == 200 and headers["Content-Type"] == "audio/wav"
            assert body == (tmp_path / event["match_file"]).read_bytes()
        for path in ["matches/events.jsonl", "matches/..%2Fevents.jsonl", "matches/",
                     "matches/a.wav"]:
            assert listener.get(path)[0] == 404, path

        browser.screenshot(os.path.join(build_dir(), "tests", "listen", "page_test.png"))
        assert browser.errors() == []

        # The last event reaches the page before the server goes.
        assert listener.stop() == 0
        browser.wait_for(f"{STATE} === 'stopped'", timeout=5)


# ----- /metrics -------------------------------------------------------------------------

METRIC_LINE = re.compile(
    r'(?P<name>[a-zA-Z_:][a-zA-Z0-9_:]*)'
    r'(?:\{(?P<labels>(?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*"'
    r'(?:,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*")*)?)\})?'
    r' (?P<value>[-+]?(?:[0-9]+(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?|NaN|[-+]Inf))$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def strict_metrics(text):
    """Prometheus' text format 0.0.4, strictly: HELP and TYPE once per family and
    before its samples, a family's samples together, counters named *_total, each
    line a sample or a comment, a line end after the last. {(name, labels): value}."""
    assert text.endswith("\n")
    samples, typed, helped, finished = {}, {}, set(), set()
    current = None
    for line in text[:-1].split("\n"):
        if line.startswith("# HELP "):
            name = line.split(" ")[2]
            assert name not in helped and name not in finished, line
            helped.add(name)
        elif line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            assert name in helped and name not in typed, line
            assert kind in ("counter", "gauge"), line
            assert kind != "counter" or name.endswith("_total"), line
            typed[name] = kind
            if current:
                finished.add(current)
            current = name
        else:
            match = METRIC_LINE.fullmatch(line)
            assert match, f"not a sample: {line!r}"
            assert match["name"] == current, f"{line!r} is not of {current}"
            labels = tuple(LABEL.findall(match["labels"] or ""))
            assert (current, labels) not in samples, line
            samples[(current, labels)] = float(match["value"])
    return samples


def test_metrics_parse_as_prometheus_text_and_count_what_the_events_say(
        tmp_path, sounds, listeners):
    # No status events: the counts come with each block's values.
    listener = Listener(tmp_path, sounds["files"], "--name", 'a "quoted" \\ name', "--name", "b",
                        "--status-every", "0")
    listeners.append(listener)
    recording = planted(8 * BLOCK + 1000,
                        [(sounds["a"], 2 * BLOCK), (sounds["b"], 4 * BLOCK + 7000)])
    listener.feed(recording)
    # Every block scored and both sounds reported, with the input left open.
    listener.wait_for(lambda: len(listener.events("occurrence")) == 2 and
                      b"\nkelvarin_listen_blocks_total 8\n" in listener.get("metrics")[2],
                      what="the eighth block and both occurrences")

    status, headers, body = listener.get("metrics")
    assert status == 200
    assert headers["Content-Type"] == "text/plain; version=0.0.4; charset=utf-8"
    text = body.decode()
    samples = strict_metrics(text)
    families = {f.name: f for f in text_string_to_metric_families(text)}
    assert "kelvarin_listen_occurrences" in families  # Prometheus' own parser reads it too
    state = json.loads(listener.get("state")[2])
    assert listener.get("healthz")[:3:2] == (200, b"ok\n")
    assert listener.stop() == 0

    # What the events say, the stop's totals among them (nothing came in since).
    events = listener.events()
    assert not [e for e in events if e["event"] == "status"]
    stopped = events[-1]
    by_name = {}
    for event in events:
        if event["event"] == "occurrence":
            by_name[event["name"]] = by_name.get(event["name"], 0) + 1
    assert by_name == stopped["occurrences_by_name"] == {'a "quoted" \\ name': 1, "b": 1}
    occurrences = {labels: value for (name, labels), value in samples.items()
                   if name == "kelvarin_listen_occurrences_total"}
    assert occurrences == {(("name", 'a \\"quoted\\" \\\\ name'),): 1, (("name", "b"),): 1}
    for metric, field in [("blocks_total", "blocks"), ("input_outages_total", "input_outages"),
                          ("input_overruns_total", "input_overruns"),
                          ("dropped_samples_total", "dropped_samples"),
                          ("input_outage_seconds_total", "seconds_without_input")]:
        assert samples[(f"kelvarin_listen_{metric}", ())] == stopped[field], metric
    assert samples[("kelvarin_listen_blocks_total", ())] == 8
    assert samples[("kelvarin_listen_input_up", ())] == 1
    dropped = {labels[0][1]: value for (name, labels), value in samples.items()
               if name == "kelvarin_listen_sink_dropped_total"}
    assert dropped == {"events": stopped["events_dropped"], "http": stopped["http_dropped"]}
    started = events[0]
    for pattern in started["patterns"]:
        labels = (("pattern", str(pattern["pattern"])),
                  ("name", pattern["name"].replace("\\", "\\\\").replace('"', '\\"')))
        assert samples[("kelvarin_listen_threshold", labels)] == pattern["threshold"]
    # The last values: those of the last block in the page's state.
    values = [value for (name, _), value in samples.items() if name == "kelvarin_listen_value"]
    assert values == state["values"][-1]["values"]


# ----- addresses ------------------------------------------------------------------------

@pytest.mark.parametrize("address", ["0.0.0.0:0", "[::]:0"])
def test_an_address_that_other_machines_reach_is_refused_without_the_flag(
        tmp_path, sounds, address):
    run = subprocess.run([listen_tool(), str(sounds["files"][0]), "--input", "-", "--http",
                          address], cwd=tmp_path, input=b"", capture_output=True, timeout=20)
    assert run.returncode == 2
    assert run.stdout == b"", "refused before it starts: no events"
    said = run.stderr.decode()
    assert "is not a loopback address" in said and "--http-allow-remote" in said, said


def test_the_flag_serves_every_address_and_loopback_serves_only_its_own_names(
        tmp_path, sounds, listeners):
    listener = Listener(tmp_path, sounds["files"])
    listeners.append(listener)
    port = listener.url.rsplit(":", 1)[1].rstrip("/")
    assert listener.url.startswith("http://127.0.0.1:")
    for host in [f"127.0.0.1:{port}", f"localhost:{port}", "localhost"]:
        assert listener.get("healthz", {"Host": host})[0] == 200, host
    # A name of some other site that points here: a page of that site may not read it.
    status, _, body = listener.get("healthz", {"Host": "rebound.example:80"})
    assert status == 403 and b"its own machine only" in body
    assert listener.stop() == 0

    run = subprocess.Popen([listen_tool(), str(sounds["files"][0]), "--input", "-", "--raw",
                            "u8:6144:1", "--http", "0.0.0.0:0", "--http-allow-remote"],
                           cwd=tmp_path,
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    try:
        said = run.stderr.readline().decode()
        port = re.search(r"http://0\.0\.0\.0:(\d+)/", said).group(1)
        request = urllib.request.Request(f"http://127.0.0.1:{port}/metrics",
                                         headers={"Host": "listener.example"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200 and b"kelvarin_listen_blocks_total" in answer.read()
    finally:
        run.stdin.close()
        assert run.wait(timeout=20) == 0


# ----- clients that stop reading --------------------------------------------------------

def stuck_client(port, path):
    """Asks for the stream and never reads it, with as small a window as the system
    allows."""
    client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    client.connect(("127.0.0.1", port))
    client.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    return client


def read_stream(port, path, messages, connected):
    """Reads the stream to its end: each message as (event, data)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", path)
    answer = connection.getresponse()
    assert answer.status == 200
    connected.set()
    event, data = "message", None
    while True:
        line = answer.readline()
        if not line:
            return
        line = line.decode().rstrip("\n")
        if line.startswith("event: "):
            event = line[len("event: "):]
        elif line.startswith("data: "):
            data = line[len("data: "):]
        elif line == "":
            if data is not None:
                messages.append((event, data))
            event, data = "message", None


def test_clients_that_never_read_hold_up_neither_the_events_nor_a_page_that_reads(
        tmp_path, listeners):
    # Patterns enough that each block's values are a long message, and blocks enough
    # that two clients that never read fall a whole buffer behind.
    patterns = []
    for p in range(64):
        patterns.append(tmp_path / f"p{p}.wav")
        write_card_wav(patterns[-1], noise(BLOCK, 100 + p))
    blocks = 1000
    recording = planted(blocks * BLOCK, [(noise(BLOCK, 100 + p), (100 + 300 * p) * BLOCK + 5000)
                                         for p in range(3)])

    listener = Listener(tmp_path, patterns, "--status-every", "0")
    listeners.append(listener)
    port = int(listener.url.rsplit(":", 1)[1].rstrip("/"))
    stuck = [stuck_client(port, "/events?page"), stuck_client(port, "/events?page")]
    page_messages, plain_messages = [], []
    readers = []
    for path, messages in [("/events?page", page_messages), ("/events", plain_messages)]:
        connected = threading.Event()
        reader = threading.Thread(target=read_stream, args=(port, path, messages, connected))
        reader.start()
        assert connected.wait(10)
        readers.append(reader)

    def metric(name):
        return float(re.search(rf"^{name} (\S+)$", listener.get("metrics")[2].decode(),
                               re.M).group(1))

    listener.wait_for(lambda: metric("kelvarin_listen_http_streams") == 4,
                      what="four clients of /events")
    # As fast as detection takes it: standard input is read with back-pressure.
    listener.feed(recording)
    listener.process.stdin.close()
    assert listener.process.wait(timeout=20) == 0
    for reader in readers:
        reader.join(timeout=20)
        assert not reader.is_alive()
    for client in stuck:
        client.close()

    events = listener.events()
    stopped = events[-1]
    assert stopped["event"] == "stopped" and stopped["blocks"] == blocks
    assert stopped["input_overruns"] == 0
    assert {e["event"] for e in events} == {"started", "heard", "occurrence", "stopped"}, \
        "the block values are the page's own"

    assert len([e for e in events if e["event"] == "occurrence"]) == 3
    # The http sink took every event in time: nothing dropped from its queue...
    assert stopped["http_dropped"] == 0
    assert stopped["events_dropped"] == 0
    # ... both clients that never read were cut off, while the ones that read got
    # every event, in order, and every block's values.
    assert stopped["http_streams_cut_off"] == 2
    # (The run had started when they connected.)
    assert events[0]["event"] == "started"
    assert [json.loads(data) for _, data in plain_messages] == events[1:]
    assert page_messages[0][0] == "state"
    published = [json.loads(data) for kind, data in page_messages if kind == "message"]
    assert published == events[1:]
    values = [json.loads(data)["block"] for kind, data in page_messages if kind == "block-values"]
    assert values == list(range(blocks))
