# Writes the seed files of the map-file and kvar fuzz targets, field by field
# (run from the repository root: python3 fuzz/mapseeds.py).
import struct, zlib, gzip, os
def header(version, extent=1024, ents=0, pages=0, magic=b"OCTA"):
    h = magic + struct.pack("<9i", version, 196, extent, ents, 0, pages, 32, 8, 0)
    h += bytes([25, 10, 20, 30, 32, 44, 2, 4]) + bytes(20) + b"seed map".ljust(128, b"\0")
    return h
def gameblock(gid=b"fps", extra=0):
    return bytes([len(gid)]) + gid + b"\0" + struct.pack("<HH", extra, 0)
def ent(t, x=512.0, y=512.0, z=512.0, a=(0,0,0,0,0)):
    return struct.pack("<3f5hBB", x, y, z, *a, t, 0)
def leaf(kind, mask=0, material=None, faces=b"", v=19):
    b = bytes([kind])
    if kind == 3: b += bytes([0x80]*8 + [0x40]*4)
    b += bytes(12) if v >= 14 else bytes(6)
    if v >= 7:
        b += bytes([mask])
        if mask & 0x80: b += bytes([material])
    else: b += bytes(3)
    return b + faces
out = "fuzz/corpus/mapcheck_fuzz/"
s = header(19, 1024, 2, 1) + gameblock() + struct.pack("<HHH", 2, 5, 3) + ent(1) + ent(3)
s += bytes([0]) + leaf(3) + leaf(2, 0x80 | 0x41, 1, bytes(14) + struct.pack("<H", 7) + bytes([200]*12)) + b"".join(leaf(1) for _ in range(6))
s += b"".join(leaf(2) for _ in range(7))
s += bytes([1]) + bytes(786432)
open(out + "v19_lit", "wb").write(gzip.compress(s, 9))
s = header(14, 2048, 1) + struct.pack("<H", 0) + ent(16, a=(0, 1, 12, 3, 0)) + b"".join(leaf(2, v=14) for _ in range(8))
open(out + "v14_entities", "wb").write(gzip.compress(s, 9))
s = header(6, 1024) + bytes(256) + b"".join(leaf(2, v=6) for _ in range(8))
open(out + "v6_old", "wb").write(gzip.compress(s, 9))
s = header(19, 1 << 16) + gameblock(b"rpg", 4) + struct.pack("<H", 0) + bytes([4]) + leaf(2)[1:] + bytes([0]) + b"".join(leaf(1) for _ in range(15))
open(out + "kind4_other_game", "wb").write(gzip.compress(s, 9))
out = "fuzz/corpus/kvar_fuzz/"
def kvar(exp, ents, version=5):
    h = b"KVAR" + struct.pack("<4i", version, 916, exp, len(ents)) + b"seed".ljust(128, b"\0") + bytes(768)
    if version >= 4: h += bytes(64)
    for e in ents: h += struct.pack("<4h4B", *e)
    return h
def sq(t, f, c, vd=0, version=5):
    b = bytes([t, f & 255, c & 255, 7, 8, 9])
    if version <= 2: b += bytes(2)
    b += bytes([vd])
    if version >= 2: b += bytes([10])
    if version >= 5: b += bytes(1)
    return b
s = kvar(2, [(1, 1, 1, 100, 1, 0, 0, 0), (2, 2, 0, 0, 14, 3, 2, 0)]) + bytes([0, 1, 0]) * 5 + sq(4, 2, 10) + sq(1, 0, 8) + sq(2, 1, 9, 4) + sq(3, 0, 8, 6) + bytes([255, 3, 254, 0, 0]) + bytes([0, 1, 0]) * 4
open(out + "room4", "wb").write(s)
s = kvar(3, [], 1) + b"".join(sq(4 if (i % 8) in (2, 3, 4) and i // 8 in (2, 3, 4) else 5, -4, 12, i % 7, 1) for i in range(64))
open(out + "v1_grid8", "wb").write(gzip.compress(s, 9))
s = kvar(3, [(0, 0, 0, 0, 7, 0, 0, 0)], 2) + b"".join(sq(2 if i % 3 else 3, 0, 16, (i * 5) % 16, 2) for i in range(64))
open(out + "v2_heightfields", "wb").write(s)
# Maps received on the file channel: the map seeds above, an fps map with an
# item, one cut in half and one with its check value broken.
out = "fuzz/corpus/receivemap_fuzz/"
os.makedirs(out, exist_ok=True)
for name in ("v19_lit", "v14_entities", "v6_old", "kind4_other_game"):
    open(out + name, "wb").write(open("fuzz/corpus/mapcheck_fuzz/" + name, "rb").read())
s = header(19, 1024, 2) + gameblock() + struct.pack("<H", 1) + ent(4) + ent(3, 100.0, 100.0, 520.0, (90, 0, 0, 0, 0))
s += b"".join(leaf(2) if i < 4 else leaf(1) for i in range(8))
z = gzip.compress(s, 9, mtime=0)
open(out + "fps_items", "wb").write(z)
open(out + "fps_items_cut", "wb").write(z[:len(z) // 2])
open(out + "fps_items_badcrc", "wb").write(z[:-8] + bytes([z[-8] ^ 1]) + z[-7:])
