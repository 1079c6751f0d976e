#!/usr/bin/env python3
"""The scanner as a whole program: vudezuze runs in a scratch folder against
information responders on 127.0.3.2, 127.0.3.3, ... and, where a master is
needed, a real HTTP server on 127.0.3.1:80. Every check is on the exact
standard output and the rewritten servers.cfg.

With -w0 the wait unit is 1: the list is refreshed every 11 passes, scanned
every 31 (first scan-pass call in pass 1, the warm-up), and pinged from pass
55 on, so the first answers are read in the scan of pass 63.
"""

import http.server
import os
import re
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.environ.get("MORVELT_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
from inforesponder import PROTOCOL, Responders, Server  # noqa: E402

BIN = os.path.abspath(os.environ.get("MORVELT_BIN", os.path.join(SOURCE, "build", "bin")))
SCANNER = os.path.abspath(os.path.join(BIN, "vudezuze"))
MASTER_ADDRESS = "127.0.3.1"
MASTER = "-m%s/masterserver/" % MASTER_ADDRESS
HEADER = "// servers connected to are added here automatically\n\n"

MODES = ["SP", "DMSP", "ffa/default", "coopedit", "ffa/duel", "teamplay", "instagib", "instagib team",
         "efficiency", "efficiency team", "insta arena", "insta clan arena", "tactics arena",
         "tactics clan arena", "capture"]


def fps_line(server, column):
    """The fps module's line of an answering server."""
    attrs = server.attrs
    if attrs[0] != PROTOCOL:
        return "[%s protocol] %s" % ("newer" if attrs[0] > PROTOCOL - 1 else "older", server.address)
    players = "%d/%d" % (server.players, attrs[3]) if len(attrs) > 3 else "%d" % server.players
    if len(attrs) > 4:
        players += {2: " L", 3: " P"}.get(attrs[4], "")
    minutes = "%d" % attrs[2]
    mode = MODES[attrs[1] + 2] if -2 <= attrs[1] <= 12 else "unknown"
    mapname = server.mapname or "[unknown]"
    name, desc = server.address, server.desc
    if column == 1:
        fields = [minutes, players, mapname, mode, name, desc]
    elif column == 2:
        fields = [mapname, players, minutes, mode, name, desc]
    elif column == 3:
        fields = [mode, players, minutes, mapname, name, desc]
    else:
        fields = [players, minutes, mapname, mode, name, desc]
    return "|".join(fields)


def scans(*groups):
    """Expected output: the start-up newline, then one header per group."""
    out = "\n"
    for number, lines in enumerate(groups, 1):
        out += "### VudeZuze #%d.\n" % number
        out += "".join(line + "\n" for line in lines)
    return out


# A name that never resolves and never leaves the machine: a label longer
# than 63 characters is refused inside the resolver before any query is sent.
UNRESOLVABLE = "x" * 64 + ".invalid"
OLD_FIRST = ["127.0.3.5", "127.0.3.6", UNRESOLVABLE]
OLD_LAST = ["127.0.3.6", UNRESOLVABLE, "127.0.3.5"]
ENDED = "maximum number of empty result sets reached!\nend of program\n"


def cfg(names):
    return HEADER + "".join("addserver %s\n" % n for n in names)


def terminal_text(text):
    """A server's own text as a printed line shows it: control bytes, C1
    controls (also in their UTF-8 form) and the field separator become '?'."""
    text = re.sub("\xc2[\x80-\x9f]", "?", text)
    return re.sub("[\x00-\x08\x0a-\x1f\x7f-\x9f|]", "?", text)


class EmptyFirst(Server):
    """Answers every ping with empty datagrams before its real answer."""

    def answer(self, request, rng):
        return [b""] * 20 + Server.answer(self, request, rng)


CUT = "master server reply was cut off: its unfinished last line is dropped"


class LoopbackHTTPServer(http.server.ThreadingHTTPServer):
    """http.server's own bind looks its address up by reverse DNS; a test
    must not send anything off this machine, so the name is the address."""

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class Master:
    """A real HTTP server as the master: answers the list request with body."""

    def __init__(self, body, raw=None, ending="close"):
        """ending: "close" ends the reply normally, "reset" resets the
        connection after it, "hang" keeps it open past the scanner's limit."""
        self.requests = []
        self.closing = threading.Event()
        master = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                master.requests.append((self.path, dict(self.headers)))
                if raw is not None:
                    self.wfile.write(raw)
                    if ending == "reset":
                        time.sleep(0.3)
                        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                        self.connection.close()
                    elif ending == "hang":
                        master.closing.wait(8)
                    return
                data = body.encode("latin-1")
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = LoopbackHTTPServer((MASTER_ADDRESS, 80), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()


class ScannerProgram(unittest.TestCase):
    def setUp(self):
        if not os.access(SCANNER, os.X_OK):
            self.skipTest("no scanner at %s" % SCANNER)
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def responders(self, servers):
        try:
            r = Responders(servers)
        except OSError as e:
            self.skipTest("cannot bind the responders on 127.0.3.x: %s" % e)
        self.addCleanup(r.close)
        return r

    def master(self, body="", raw=None, ending="close"):
        try:
            m = Master(body, raw, ending)
        except OSError as e:
            self.skipTest("cannot bind the master on %s:80: %s" % (MASTER_ADDRESS, e))
        self.addCleanup(m.close)
        return m

    def write_cfg(self, names=None, raw=None):
        with open(os.path.join(self.folder.name, "servers.cfg"), "wb") as f:
            f.write(raw if raw is not None else cfg(names).encode("latin-1"))

    def environment(self):
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("SDL_AUDIODRIVER", None)
        return env

    def run_scanner(self, args, names, timeout=60, raw=None, user=None):
        """user: run as this user and group id instead of our own."""
        self.write_cfg(names, raw)
        ids = {} if user is None else {"user": user, "group": user}
        program = SCANNER if user is None else self.reachable_copy(SCANNER)
        run = subprocess.run([program] + args, cwd=self.folder.name, env=self.environment(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=timeout, **ids)
        self.assertEqual(run.returncode, 0, run.stderr.decode("latin-1"))
        with open(os.path.join(self.folder.name, "servers.cfg"), "rb") as f:
            saved = f.read().decode("latin-1")
        self.assertFalse(os.path.exists(os.path.join(self.folder.name, "servers.cfg.tmp")))
        return run.stdout.decode("latin-1"), saved

    def reachable_copy(self, path):
        """A copy of the program that another user can run: the checkout may
        lie below folders only its owner can enter."""
        folder = tempfile.mkdtemp(prefix="morvelt-bin-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy2(path, copy)
        os.chmod(copy, 0o755)
        return copy

    def test_sorted_order_for_each_column(self):
        alpha = Server("127.0.3.2", players=1, attrs=(PROTOCOL, 0, 5, 4, 0), mapname="mill", desc="first")
        bravo = Server("127.0.3.3", players=3, attrs=(PROTOCOL, 12, 2, 8, 2), mapname="dust", desc="second")
        charlie = Server("127.0.3.4", players=2, attrs=(PROTOCOL, 3, 9, 4, 3), mapname="", desc="")
        older = Server("127.0.3.5", players=5, attrs=(250, 0, 1, 4, 0), mapname="x", desc="old")
        silent = Server("127.0.3.6", kind="silent")
        self.responders([alpha, bravo, charlie, older, silent])
        names = ["127.0.3.6", "127.0.3.4", UNRESOLVABLE, "127.0.3.2", "127.0.3.5", "127.0.3.3"]
        # every answer arrives within one pass, so equal pings tie-break by name
        orders = {
            0: [alpha, bravo, charlie],
            1: [bravo, alpha, charlie],
            2: [charlie, bravo, alpha],
            3: [alpha, charlie, bravo],
            4: [alpha, charlie, bravo],
        }
        for column, order in orders.items():
            with self.subTest(column=column):
                out, saved = self.run_scanner(["-o", "-w0", "-s3", "-c%d" % column], names)
                lines = [fps_line(s, column) for s in order]
                # pass 32: resolved but unanswered (the unknown name makes it a
                # printed, empty scan); passes 63 and 94 show the answers
                self.assertEqual(out, scans([], lines, lines))
                # the incompatible entries follow, by the same column: the older
                # server answered (ping 8, minutes 1, players 5, map "x"), the
                # silent one and the unresolved name read 0 and ping 999
                tails = {0: OLD_FIRST, 1: OLD_LAST, 3: OLD_FIRST, 4: OLD_LAST}
                order_names = [s.address for s in order]
                if column in tails:
                    self.assertEqual(saved, cfg(list(reversed(order_names + tails[column]))))
                else:
                    # equal (empty) maps may come in either order
                    lines_saved = saved.splitlines()
                    self.assertEqual(lines_saved[2], "addserver 127.0.3.5")
                    self.assertEqual(sorted(lines_saved[3:5]),
                                     ["addserver 127.0.3.6", "addserver " + UNRESOLVABLE])
                    self.assertEqual(lines_saved[5:], ["addserver " + n for n in reversed(order_names)])

    def test_fifth_empty_scan_ends_the_run(self):
        self.responders([Server("127.0.3.2", kind="silent")])
        out, saved = self.run_scanner(["-o", "-w0"], ["127.0.3.2", "127.0.3.9"])
        self.assertEqual(out, "\n" + ENDED)
        self.assertEqual(saved, cfg(["127.0.3.9", "127.0.3.2"]))

    def test_one_scan_with_progress_lines(self):
        good = Server("127.0.3.2", players=2, attrs=(PROTOCOL, 1, 7, 4, 0), mapname="m", desc="d")
        self.responders([good])
        out, saved = self.run_scanner(["-o", "-w0", "-s1", "-d"], ["127.0.3.2"])
        expected = "\nnot updating from MASTER-Server\nprint menu [wait:30 now:1]\n"
        for now in (11, 22):
            expected += "refreshing 1 servers [wait:10 now:%d]\n" % now
        expected += "print menu [wait:30 now:32]\n"
        for now in (33, 44):
            expected += "refreshing 1 servers [wait:10 now:%d]\n" % now
        expected += "refreshing 1 servers [wait:10 now:55]\npinging the servers\n"
        expected += "print menu [wait:30 now:63]\n### VudeZuze #1.\n%s\n" % fps_line(good, 0)
        self.assertEqual(out, expected)
        self.assertEqual(saved, cfg(["127.0.3.2"]))

    def test_hostile_responders_do_not_stop_the_good_ones(self):
        good = [Server("127.0.3.2", players=1, mapname="a", desc="x\x1b[31mred\nforged"),
                Server("127.0.3.3", players=2, mapname="b", desc="plain")]
        hostile = [Server("127.0.3.%d" % n, kind=k)
                   for n, k in ((4, "truncated"), (5, "oversized"), (6, "random"), (7, "hugecount"))]
        self.responders(good + hostile)
        names = [s.address for s in good + hostile]
        out, _ = self.run_scanner(["-o", "-w0", "-s3"], names)
        # random bytes can form a well-made answer of no or another protocol;
        # how the module shows such a server is its own business
        out = "".join(line for line in out.splitlines(True)
                      if not re.match(r"\[\w+ protocol\] 127\.0\.3\.6$", line))
        shown = [fps_line(s, 0).replace("\x1b", "?").replace("\n", "?") for s in good]
        self.assertEqual(out, scans(shown, shown, shown))
        self.assertTrue(all(s.requests > 0 for s in hostile))

    def test_master_list_with_carriage_returns(self):
        good = Server("127.0.3.2", players=4, mapname="c", desc="listed")
        self.responders([good])
        master = self.master("addserver 127.0.3.2\r\naddserver x;quit\r\n\r\nexec evil.cfg\r\n"
                             "addserver (writecfg)\r\naddserver 127.0.3.8\r\n")
        out, saved = self.run_scanner([MASTER, "-w0", "-s2"], [])
        self.assertEqual(out, scans([fps_line(good, 0)], [fps_line(good, 0)]))
        self.assertEqual(saved, cfg(["127.0.3.8", "127.0.3.2"]))
        self.assertEqual(len(master.requests), 1)
        path, headers = master.requests[0]
        self.assertEqual(path, "/masterserver/retrieve.do?item=list")
        self.assertEqual(headers.get("Host"), MASTER_ADDRESS)
        self.assertEqual(headers.get("User-Agent"), "morveltserver")
        self.assertEqual(headers.get("Referer"), "morveltserver")

    def test_master_reply_with_bare_line_feeds(self):
        good = Server("127.0.3.3", players=1, mapname="d", desc="bare")
        self.responders([good])
        self.master(raw=b"HTTP/1.0 200 OK\nContent-Type: text/plain\n\naddserver 127.0.3.3\n")
        out, saved = self.run_scanner([MASTER, "-w0", "-s1"], [])
        self.assertEqual(out, scans([fps_line(good, 0)]))
        self.assertEqual(saved, cfg(["127.0.3.3"]))

    def test_html_reply_adds_nothing(self):
        self.master("<html><body>addserver 127.0.3.2\n</body></html>\n")
        out, saved = self.run_scanner([MASTER, "-w0"], [])
        self.assertEqual(out, "\nmaster server not replying\n" + ENDED)
        self.assertEqual(saved, cfg([]))

    def test_without_master_option_o_sends_nothing(self):
        good = Server("127.0.3.2", players=1, mapname="e", desc="cfg only")
        self.responders([good])
        master = self.master("addserver 127.0.3.3\n")
        out, saved = self.run_scanner(["-o", MASTER, "-w0", "-s1"], ["127.0.3.2"])
        self.assertEqual(out, scans([fps_line(good, 0)]))
        self.assertEqual(master.requests, [])
        self.assertEqual(saved, cfg(["127.0.3.2"]))

    def test_real_dedicated_server_registers_and_is_listed(self):
        server_bin = os.path.join(BIN, "morveltserver")
        if not os.access(server_bin, os.X_OK):
            self.skipTest("no dedicated server at %s" % server_bin)
        master = self.master("addserver 127.0.3.21\n")
        log = open(os.path.join(self.folder.name, "server.log"), "w+")
        self.addCleanup(log.close)
        server = subprocess.Popen([server_bin, "-i127.0.3.21", "-nreal server", MASTER], cwd=self.folder.name,
                                  stdout=log, stderr=subprocess.STDOUT)

        def stop():
            server.terminate()
            server.wait(10)
        self.addCleanup(stop)
        for _ in range(100):
            if any(p.startswith("/masterserver/register.do") for p, _ in master.requests):
                break
            time.sleep(0.05)
        out, saved = self.run_scanner([MASTER, "-w0", "-s2"], [])
        line = r"0/4\|-?\d+\|\[unknown\]\|[^|]+\|127\.0\.3\.21\|real server"
        self.assertRegex(out, r"\A\n### VudeZuze #1\.\n%s\n### VudeZuze #2\.\n%s\n\Z" % (line, line))
        self.assertEqual(saved, cfg(["127.0.3.21"]))
        paths = [p for p, _ in master.requests]
        self.assertIn("/masterserver/register.do?action=add", paths)
        self.assertIn("/masterserver/retrieve.do?item=list", paths)
        stop()
        log.seek(0)
        self.assertIn("masterserver reply: \n\r\naddserver 127.0.3.21\n".replace("\r", ""), log.read())

    def test_unreachable_master_is_reported_and_the_run_goes_on(self):
        good = Server("127.0.3.2", players=1, mapname="f", desc="offline")
        self.responders([good])
        # nothing listens on 127.0.3.250:80
        out, saved = self.run_scanner(["-m127.0.3.250/masterserver/", "-w0", "-s1"], ["127.0.3.2"])
        self.assertEqual(out, "\ncould not connect\nmaster server not replying\n### VudeZuze #1.\n%s\n"
                         % fps_line(good, 0))
        self.assertEqual(saved, cfg(["127.0.3.2"]))

    def test_empty_datagrams_do_not_stop_the_reading(self):
        # each ping is answered by 20 empty datagrams before the real answer
        good = EmptyFirst("127.0.3.2", players=1, mapname="g", desc="behind empties")
        self.responders([good])
        out, _ = self.run_scanner(["-o", "-w0", "-s2"], ["127.0.3.2"])
        self.assertEqual(out, scans([fps_line(good, 0)], [fps_line(good, 0)]))

    def test_cut_master_reply_adds_only_whole_lines(self):
        good = Server("127.0.3.3", players=2, mapname="h", desc="whole line")
        self.responders([good])
        head = b"HTTP/1.0 200 OK\n\naddserver 127.0.3.3\n"
        # the list buffer keeps 31999 characters: the cut falls inside 127.0.3.25
        fill = 31999 - len(head) - len(b"addserver 127.0.3.2")
        full = head + b"-" * (fill - 1) + b"\n" + b"addserver 127.0.3.25\n"
        cases = {
            "buffer full": (full, "close"),
            "connection reset": (head + b"addserver 127.0.3.2", "reset"),
            "time limit": (head + b"addserver 127.0.3.2", "hang"),
        }
        for name, (raw, ending) in cases.items():
            with self.subTest(name):
                master = self.master(raw=raw, ending=ending)
                out, saved = self.run_scanner([MASTER, "-w0", "-s1"], [])
                master.close()
                self.assertEqual(out, "\n%s\n" % CUT + scans([fps_line(good, 0)])[1:])
                self.assertEqual(saved, cfg(["127.0.3.3"]))

    def test_hostile_texts_cannot_forge_or_hide_a_line(self):
        long_map = "m" * 300
        servers = [
            Server("127.0.3.2", players=1, mapname="x|9|forged|ffa|127.0.3.9", desc="d|127.0.3.9"),
            Server("127.0.3.3", players=1, mapname=long_map, desc="pushed off"),
            Server("127.0.3.4", players=1, mapname="c1", desc="\x9b2J\x9d0;title\x07 \xc2\x9b2J \xc2\xa0kept"),
            Server("127.0.3.5", players=1, mapname="d" * 200, desc="e" * 200),
        ]
        self.responders(servers)
        for column in (0, 2, 3):
            with self.subTest(column=column):
                out, _ = self.run_scanner(["-o", "-w0", "-s1", "-c%d" % column], [s.address for s in servers])
                lines = out.splitlines()[2:]
                self.assertEqual(len(lines), 4, out)
                for line in lines:
                    fields = line.split("|")
                    self.assertEqual(len(fields), 6, line)
                    self.assertRegex(fields[4], r"^127\.0\.3\.[2-5]$")
                    self.assertLessEqual(len(line), 259)
                    self.assertIsNone(re.search("[\x00-\x08\x0a-\x1f\x7f-\x9f]|\xc2[\x80-\x9f]", line), line)
                shown = {line.split("|")[4]: line for line in lines}
                for s in (servers[0], servers[2]):
                    plain = Server(s.address, players=s.players, mapname=terminal_text(s.mapname),
                                   desc=terminal_text(s.desc))
                    self.assertEqual(shown[s.address], fps_line(plain, column))

    def test_each_address_is_pinged_once_per_sweep(self):
        good = Server("127.0.3.2", players=1, mapname="i", desc="one address")
        self.responders([good])
        spellings = ["127.0.3.2", "0177.0.3.2", "127.0.0x3.2", "0x7f.0.3.02", "2130707202"]
        out, saved = self.run_scanner(["-o", "-w0", "-s1"], spellings)
        # one sweep (pass 55) before the run ends in pass 63
        self.assertEqual(good.requests, 1)
        self.assertEqual(len(out.splitlines()), 3, out)
        self.assertEqual(sorted(saved.splitlines()[2:]), sorted("addserver " + n for n in spellings))

    def test_damaged_servers_cfg_is_left_as_it_is(self):
        cases = {
            "open bracket": b"addserver 127.0.3.2\naddserver [x\naddserver 127.0.3.3\naddserver 127.0.3.4\n",
            "open parenthesis": b"addserver 127.0.3.2\naddserver (x\naddserver 127.0.3.3\n",
            "NUL byte": b"addserver 127.0.3.2\n\0addserver 127.0.3.3\n",
            "carriage returns alone": b"addserver 127.0.3.2\raddserver 127.0.3.3\r",
            "nesting too deep": b"addserver 127.0.3.2\nr = [r]\nr\naddserver 127.0.3.3\n",
            "quit": b"addserver 127.0.3.2\nquit\naddserver 127.0.3.3\n",
        }
        for name, raw in cases.items():
            with self.subTest(name):
                out, saved = self.run_scanner(["-o", "-w0", "-s1"], None, raw=raw)
                self.assertEqual(saved.encode("latin-1"), raw)
                said = [line for line in out.splitlines() if "servers.cfg" in line]
                self.assertEqual(len(said), 1, out)
                self.assertIn("not rewritten", said[0])

    def test_servers_cfg_that_runs_to_its_end_is_rewritten(self):
        cases = {
            # a byte-order mark is not part of the first word
            "byte-order mark": (b"\xef\xbb\xbfaddserver 127.0.3.2\r\naddserver 127.0.3.3\r\n",
                                ["127.0.3.2", "127.0.3.3"]),
            # a queued sleep is released at the end of the run
            "sleep": (b"addserver 127.0.3.2\nsleep 100000 [addserver 127.0.3.4]\n", ["127.0.3.2"]),
        }
        for name, (raw, names) in cases.items():
            with self.subTest(name):
                out, saved = self.run_scanner(["-o", "-w0", "-s1"], None, raw=raw)
                self.assertEqual(out, "\n" + ENDED)
                self.assertEqual(saved, cfg(list(reversed(names))))

    def test_failed_writes_are_reported_and_keep_the_old_files(self):
        folder = self.folder.name
        original = b"addserver 127.0.3.2\nwritecfg\n"
        with open(os.path.join(folder, "config.cfg"), "w") as f:
            f.write("old config\n")
        # root writes into read-only folders: run as nobody then
        user = 65534 if os.getuid() == 0 else None
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o700)
        out, saved = self.run_scanner(["-o", "-w0", "-s1"], None, raw=original, user=user)
        self.assertEqual(saved.encode("latin-1"), original)
        with open(os.path.join(folder, "config.cfg")) as f:
            self.assertEqual(f.read(), "old config\n")
        said = [line for line in out.splitlines() if "could not write" in line]
        self.assertEqual(len(said), 2, out)
        self.assertIn("config.cfg", said[0])
        self.assertIn("servers.cfg", said[1])

    def test_interrupt_and_terminate_save_the_list(self):
        good = Server("127.0.3.2", players=1, mapname="j", desc="signalled")
        self.responders([good])
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                self.write_cfg(raw=b"addserver 127.0.3.2\n")
                proc = subprocess.Popen([SCANNER, "-o", "-w0", "-s512"], cwd=self.folder.name,
                                        env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(proc.kill)
                for line in proc.stdout:
                    if line.startswith(b"### VudeZuze #1."):
                        break
                proc.send_signal(sig)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                    self.fail("%s did not end the scanner" % sig.name)
                proc.stdout.close()
                proc.stderr.close()
                self.assertEqual(proc.returncode, 0)
                with open(os.path.join(self.folder.name, "servers.cfg")) as f:
                    self.assertEqual(f.read(), cfg(["127.0.3.2"]))


if __name__ == "__main__":
    unittest.main()
