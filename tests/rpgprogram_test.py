#!/usr/bin/env python3
"""The scanner started with the rpg module (-grpg): it runs its scan against
the module's stub server, which serves nothing, then rewrites servers.cfg and
writes no config.cfg. Nothing leaves the machine: -o sends no master request
and the only listed server is on 127.0.3.x."""

import os
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("MORVELT_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
BIN = os.path.abspath(os.environ.get("MORVELT_BIN", os.path.join(SOURCE, "build", "bin")))
SCANNER = os.path.join(BIN, "vudezuze")
HEADER = "// servers connected to are added here automatically\n\n"


class RpgProgram(unittest.TestCase):
    def test_scan_under_rpg_module_saves_the_list_and_no_config(self):
        if not os.access(SCANNER, os.X_OK):
            self.skipTest("no scanner at %s" % SCANNER)
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "servers.cfg"), "w") as f:
                f.write("addserver 127.0.3.40\naddserver 127.0.3.41\n")
            run = subprocess.run([SCANNER, "-grpg", "-o", "-w0", "-s1"], cwd=folder, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr.decode("latin-1"))
            out = run.stdout.decode("latin-1")
            self.assertEqual(out, "\nmaximum number of empty result sets reached!\nend of program\n")
            with open(os.path.join(folder, "servers.cfg")) as f:
                self.assertEqual(f.read(), HEADER + "addserver 127.0.3.41\naddserver 127.0.3.40\n")
            self.assertFalse(os.path.exists(os.path.join(folder, "config.cfg")))


if __name__ == "__main__":
    unittest.main()
