#!/usr/bin/env python3
"""The scanner against 1,000 and 10,000 stand-in servers on loopback.

For each size: responders on 127.3.x.y port 28786 (one UDP socket each), a
"servers.cfg" naming them all, and one run of vudezuze -o -w0 -s5 -d. Prints
the run's wall time beside the pacing floor (loop passes x 10 ms), the CPU
time of the whole run, the answering servers of the last scan, and then the
CPU time of one rebuildserverlist at each size (bench/scanner_bench).

    bench/scanner_bench.py [build folder]      (default: build)
"""

import os
import re
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
from inforesponder import Responders, Server  # noqa: E402

PASS_MS = 10


def address(i):
    return "127.3.%d.%d" % ((i + 1) // 250, (i + 1) % 250 + 1)


def run(scanner, n):
    servers = [Server(address(i), players=i % 9, mapname="map%d" % (i % 31), desc="bench") for i in range(n)]
    with Responders(servers), tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "servers.cfg"), "w") as f:
            f.write("".join("addserver %s\n" % s.address for s in servers))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        out = subprocess.run([scanner, "-o", "-w0", "-s5", "-d"], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout.decode("latin-1")
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    passes = max(int(m) for m in re.findall(r"\[wait:\d+ now:(\d+)\]", out))
    blocks = out.split("### VudeZuze #")
    last = blocks[-1].splitlines()[1:] if len(blocks) > 1 else []
    return wall, passes, cpu, len(last), len(blocks) - 1


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    scanner = os.path.join(build, "bin", "vudezuze")
    print("scanner run: -o -w0 -s5, responders on loopback")
    print("%8s %10s %10s %12s %10s %8s %10s" % ("servers", "wall s", "passes", "floor s", "CPU s", "scans",
                                                  "answered"))
    for n in (1000, 10000):
        wall, passes, cpu, answered, printed = run(scanner, n)
        print("%8d %10.2f %10d %12.2f %10.2f %8d %10d" % (n, wall, passes, passes * PASS_MS / 1000.0, cpu, printed,
                                                           answered))
    print()
    sys.stdout.flush()
    subprocess.run([os.path.join(build, "bench", "scanner_bench")], check=True)


if __name__ == "__main__":
    main()
