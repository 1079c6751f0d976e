// The rpg module's map data through the map reader: the fuzzer's bytes are
// the entities of a map (each 24 bytes of the stored record and the 64 bytes
// of its spawn name), wrapped in a well-formed header, game block and empty
// octree, loaded with the rpg client bound. The spawn steps then run the
// scripts the names pick. After every load: each name is terminated, the
// object stack has its ten entries and every listed object has its body.
//
// Input: uint8 entity count (at most 32), then the entities; missing bytes
// read as 0.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/world/mapfile.h"
#include "games/rpg/rpg.h"

namespace
{
void require(bool condition)
{
    if(!condition) abort();
}

struct stream
{
    std::vector<unsigned char> bytes;
    void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(unsigned v) { u16(v & 0xFFFF); u16(v >> 16); }
    void fill(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

rpgclient *setup()
{
    mkdir("packages", 0755);
    mkdir("packages/base", 0755);
    rpgclient *client = new rpgclient();
    gameclient = client;
    gameentities = &client->entities;
    localplayer = &client->player;
    alias("spawn_a", "objspawn b; objcontain");
    alias("spawn_b", "objpop; objaction look [a thing] [objmodel seen]; objcontain");
    alias("spawn_c", "objcontain; objai; objspawn b; objcontain");
    alias("spawn_d", "objpop; objpop; objpop; objcontain");
    return client;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static rpgclient *client = setup();
    size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    int count = static_cast<int>(next() % 33);

    // header: magic, version 19, header size, extent 1024, entities, a
    // reserved word, no lightmaps, light settings, the byte settings,
    // reserved words and the title
    stream s;
    for(char c : {'O', 'C', 'T', 'A'}) s.u8(static_cast<unsigned char>(c));
    for(unsigned v : {19u, 196u, 1024u, static_cast<unsigned>(count), 0u, 0u, 32u, 8u, 0u}) s.u32(v);
    for(unsigned v : {25u, 10u, 20u, 30u, 32u, 44u, 2u, 4u}) s.u8(v);
    s.fill(20 + 128);
    // game block "rpg" with 64 module bytes an entity, no map extras; no
    // recently used textures
    s.u8(3);
    for(char c : {'r', 'p', 'g', '\0'}) s.u8(static_cast<unsigned char>(c));
    s.u16(spawnnamesize);
    s.u16(0);
    s.u16(0);
    for(int i = 0; i < count; i++)
    {
        for(int k = 0; k < 24 + spawnnamesize; k++)
        {
            unsigned b = next();
            if(k == 22) b %= 5;   // the rpg's entity types
            s.u8(b);
        }
    }
    // eight empty leaves
    for(int i = 0; i < 8; i++)
    {
        s.u8(1);
        s.fill(13);
    }

    gzFile f = gzopen("packages/base/rpgmapfuzz.ogz", "wb1");
    if(!f) return 0;
    gzwrite(f, s.bytes.data(), static_cast<unsigned>(s.bytes.size()));
    gzclose(f);
    readmapfile("rpgmapfuzz");

    for(worldentity *e : client->entities.ents)
    {
        require(memchr(static_cast<rpgentity *>(e)->spawnname, 0, spawnnamesize) != nullptr);
    }
    require(client->objects.stack.length() == objectstacksize);
    for(rpgnode *o : client->objects.objects) require(o->body && o->listed && !o->isloose);
    return 0;
}
