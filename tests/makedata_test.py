"""The data generator: the same bytes on every run, glyphs inside their
cells, and the names the engine reads."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import Image
except ImportError:  # the generator's Pillow is Debian's
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

SOURCE = os.environ.get("MORVELT_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(SOURCE, "scripts", "makedata.py")


def generate(folder):
    subprocess.run(["/usr/bin/python3", GENERATOR, folder], check=True)
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


class makedata(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.files = generate(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_deterministic(self):
        with tempfile.TemporaryDirectory() as other:
            self.assertEqual(generate(other), self.files)

    def test_fixed_names(self):
        for name in ("data/newerchars.png", "data/stdshader.cfg", "data/default_map_settings.cfg",
                     "data/morv_logo_512_256.png", "data/notexture.png", "data/explosion.jpg", "data/items.png"):
            self.assertIn(name, self.files)
        self.assertFalse([n for n in self.files if n.endswith(".tmp")])
        shaders = re.findall(r'^shader \d+ "(\w+)"', self.files["data/stdshader.cfg"].decode(), re.M)
        for name in ("default", "notexture", "nocolor", "stdppmodel", "explosion", "water", "waterrefract"):
            self.assertIn(name, shaders)

    def test_no_file_has_two_writers(self):
        # the rpg module's generator writes into the same tree after this one
        program = os.path.join(os.environ.get("MORVELT_BIN", os.path.join(SOURCE, "build", "bin")), "makerpgdata")
        if not os.path.exists(program):
            self.skipTest("makerpgdata is not built")
        with tempfile.TemporaryDirectory() as other:
            subprocess.run([program, other], check=True, stdout=subprocess.DEVNULL)
            rpgfiles = {os.path.relpath(os.path.join(root, name), other)
                        for root, _, names in os.walk(other) for name in names}
        self.assertTrue(rpgfiles)
        self.assertEqual(sorted(rpgfiles & set(self.files)), [])

    def test_glyphs_stay_in_their_cells(self):
        source = open(os.path.join(SOURCE, "engine/render/rendertext.cpp")).read()
        cells = [tuple(map(int, m)) for m in re.findall(r"\{(\d+), (\d+), (\d+)\},", source)]
        self.assertEqual(len(cells), 94)
        font = Image.open(os.path.join(self.folder.name, "data/newerchars.png"))
        self.assertEqual(font.size, (512, 512))
        alpha = font.getchannel("A")
        inside = Image.new("L", (512, 512), 0)
        for code, (x, y, w) in enumerate(cells, start=33):
            cell = alpha.crop((x, max(0, y - 1), x + w, y + 70))
            self.assertIsNotNone(cell.getbbox(), "glyph %r has no ink" % chr(code))
            inside.paste(cell, (x, max(0, y - 1)))
        # no ink anywhere but inside the cells
        stray = Image.frombytes("L", (512, 512), bytes(a if b == 0 else 0 for a, b in zip(alpha.tobytes(), inside.tobytes())))
        self.assertIsNone(stray.point(lambda v: 255 if v > 8 else 0).getbbox())


if __name__ == "__main__":
    unittest.main()
