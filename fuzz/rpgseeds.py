# Writes the seeds of the rpg map fuzz target (run from the repository root:
# python3 fuzz/rpgseeds.py): an entity count, then per entity the 24-byte
# stored record and its 64-byte spawn name.
import struct
def ent(t, name, x=512.0, y=512.0, z=512.0, yaw=0):
    return struct.pack("<3f5hBB", x, y, z, yaw, 0, 0, 0, 0, t, 0) + name.ljust(64, b"\0")[:64]
out = "fuzz/corpus/rpgmap_fuzz/"
seeds = {
    "start_and_spawns": [ent(3, b""), ent(4, b"a", 300), ent(4, b"b", 320, yaw=90), ent(4, b"c", 340)],
    "unterminated": [ent(4, b"x" * 64), ent(4, b"d")],
    "scripted_names": [ent(4, b"a;quit"), ent(4, b"[d]"), ent(4, b"d"), ent(2, b"a"), ent(4, b"c")],
}
for name, ents in seeds.items():
    open(out + name, "wb").write(bytes([len(ents)]) + b"".join(ents))
