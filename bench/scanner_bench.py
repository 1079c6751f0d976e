#!/usr/bin/env python3
"""The scanner against 1,000 and 10,000 stand-in servers on loopback.

For each size: responders on 127.3.x.y port 28786 (one UDP socket each), a
"servers.cfg" naming them all, and runs of vudezuze -o -w0 -s5 -d. Prints
each run's wall time beside the pacing floor (loop passes x 10 ms) and their
ratio (best run), the median wall time, the CPU time of the whole run, the answering servers of the last scan,
and then the CPU time of one rebuildserverlist at each size
(bench/scanner_bench).

Given a second build folder (an older build, say), both scanners run against
the same responders, by turns, and every figure is printed for both.

    bench/scanner_bench.py [build folder [reference build folder]] [--runs N]

The build folder defaults to build; each figure is the best of N runs (1).
"""

import argparse
import os
import re
import resource
import statistics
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


def run(scanner, folder):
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
    return {"wall": wall, "passes": passes, "cpu": cpu, "answered": len(last), "scans": len(blocks) - 1}


def runsizes(scanners, runs):
    """For each size, the best run (by wall time) of each scanner, with the
    median wall time of its runs."""
    results = {}
    for n in (1000, 10000):
        servers = [Server(address(i), players=i % 9, mapname="map%d" % (i % 31), desc="bench") for i in range(n)]
        with Responders(servers), tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "servers.cfg"), "w") as f:
                f.write("".join("addserver %s\n" % s.address for s in servers))
            best, walls = {}, {}
            for _ in range(runs):
                for label, scanner in scanners:
                    r = run(scanner, folder)
                    walls.setdefault(label, []).append(r["wall"])
                    if label not in best or r["wall"] < best[label]["wall"]:
                        best[label] = r
            for label in best:
                best[label]["median"] = statistics.median(walls[label])
        results[n] = best
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("reference", nargs="?")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    builds = [("this", os.path.abspath(args.build))]
    if args.reference:
        builds.append(("reference", os.path.abspath(args.reference)))
    scanners = [(label, os.path.join(b, "bin", "vudezuze")) for label, b in builds]

    results = runsizes(scanners, max(1, args.runs))
    print("scanner run: -o -w0 -s5, responders on loopback (best and median of %d)" % max(1, args.runs))
    print("%8s %-10s %8s %8s %8s %8s %8s %8s %6s %9s" % ("servers", "build", "wall s", "median s", "passes",
                                                          "floor s", "x floor", "CPU s", "scans", "answered"))
    for n, best in results.items():
        for label, _ in scanners:
            r = best[label]
            floor = r["passes"] * PASS_MS / 1000.0
            print("%8d %-10s %8.3f %8.3f %8d %8.2f %8.3f %8.2f %6d %9d" % (n, label, r["wall"], r["median"],
                                                                           r["passes"], floor, r["wall"] / floor,
                                                                           r["cpu"], r["scans"], r["answered"]))
    for label, b in builds:
        print()
        print("%s build (%s):" % (label, b))
        sys.stdout.flush()
        subprocess.run([os.path.join(b, "bench", "scanner_bench")], check=True)


if __name__ == "__main__":
    main()
