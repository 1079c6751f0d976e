#!/usr/bin/env python3
"""Stand-in game servers for the scanner: answers information requests on
UDP port 28786 of any number of loopback addresses, the way an fps server does.

An answer is the request's bytes followed by the information record:

    packint players | packint n | n x packint attribute | packstring map | packstring description

with attributes protocol (251), game mode, minutes left, client limit and
master mode. Besides well-behaved servers a responder can be silent, speak
another protocol, or be hostile (truncated, oversized or random answers).

Usable as a module (Responders) or from the command line:
    inforesponder.py 127.0.3.2 127.0.3.3 ...      answers as "good" servers
"""

import os
import random
import selectors
import socket
import struct
import sys
import threading

INFO_PORT = 28786
PROTOCOL = 251


def packint(value):
    if -126 <= value <= 127:
        return bytes([value & 0xFF])
    if -32768 <= value <= 32767:
        return b"\x80" + struct.pack("<h", value)
    return b"\x81" + struct.pack("<i", value)


def packstring(text):
    if isinstance(text, str):
        text = text.encode("latin-1")
    out = bytearray()
    for byte in text:
        out += packint(byte - 256 if byte > 127 else byte)
    out += b"\x00"
    return bytes(out)


def record(players=0, attrs=(PROTOCOL, 0, 10, 4, 0), mapname="", desc=""):
    out = packint(players) + packint(len(attrs))
    for a in attrs:
        out += packint(a)
    return out + packstring(mapname) + packstring(desc)


class Server:
    """How one address answers. kind: good, silent, truncated, oversized,
    random, hugecount; the record fields apply to good answers."""

    def __init__(self, address, kind="good", players=0, attrs=(PROTOCOL, 0, 10, 4, 0), mapname="", desc=""):
        self.address = address
        self.kind = kind
        self.players = players
        self.attrs = tuple(attrs)
        self.mapname = mapname
        self.desc = desc
        self.requests = 0

    def answer(self, request, rng):
        good = request + record(self.players, self.attrs, self.mapname, self.desc)
        if self.kind == "good":
            return [good]
        if self.kind == "silent":
            return []
        if self.kind == "truncated":
            # every prefix-length variety: cut inside the attributes, the map, the description
            return [good[: rng.randrange(1, len(good))] for _ in range(3)]
        if self.kind == "oversized":
            return [good + b"\x01" * 6000]
        if self.kind == "hugecount":
            # an attribute count far beyond the bytes that follow
            return [request + packint(3) + packint(0x7FFFFFFF) + packint(PROTOCOL)]
        if self.kind == "random":
            return [bytes(rng.randrange(256) for _ in range(rng.randrange(0, 64))) for _ in range(3)]
        raise ValueError(self.kind)


class Responders:
    """Binds one UDP socket per address and answers on a background thread."""

    def __init__(self, servers, port=INFO_PORT, seed=1):
        self.servers = {}
        self.selector = selectors.DefaultSelector()
        self.rng = random.Random(seed)
        self.sockets = []
        self.stopping = False
        self.wake_r, self.wake_w = os.pipe()
        self.selector.register(self.wake_r, selectors.EVENT_READ, None)
        try:
            for server in servers:
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                sock.bind((server.address, port))
                sock.setblocking(False)
                self.sockets.append(sock)
                self.servers[sock.fileno()] = server
                self.selector.register(sock, selectors.EVENT_READ, server)
        except OSError:
            self.close()
            raise
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            for key, _ in self.selector.select(timeout=1.0):
                server = key.data
                if server is None:
                    return
                sock = key.fileobj
                while True:
                    try:
                        request, sender = sock.recvfrom(5000)
                    except (BlockingIOError, InterruptedError):
                        break
                    except OSError:
                        break
                    server.requests += 1
                    for datagram in server.answer(request, self.rng):
                        try:
                            sock.sendto(datagram, sender)
                        except OSError:
                            pass

    def close(self):
        self.stopping = True
        try:
            os.write(self.wake_w, b"x")
        except OSError:
            pass
        if getattr(self, "thread", None):
            self.thread.join(5)
        for sock in self.sockets:
            try:
                self.selector.unregister(sock)
            except (KeyError, ValueError):
                pass
            sock.close()
        self.sockets = []
        for fd in (self.wake_r, self.wake_w):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    servers = [Server(a, mapname="demo", desc="stand-in server %s" % a) for a in argv[1:]]
    with Responders(servers):
        print("answering on %s port %d; Ctrl-C ends" % (", ".join(argv[1:]), INFO_PORT), flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
