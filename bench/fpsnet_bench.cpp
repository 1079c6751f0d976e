// The fps client's network side: the parser (`readpacket`) on a full packet
// of other players' positions set beside plain decoding of the same bytes,
// with and without the floor revalidation each position gets; and the packet
// builder (`buildpacket`) draining a full queue set beside copying the same
// bytes. Prints figures only; asserts nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "shared/console.h"
#include "shared/wire.h"
#include "engine/world/physics.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

namespace
{
using clock_ = std::chrono::steady_clock;

double seconds(clock_::time_point since) { return std::chrono::duration<double>(clock_::now() - since).count(); }

// The fields of one position message as plain decoding keeps them.
struct plainposition
{
    int cn;
    float x, y, z, yaw, pitch, roll, vx, vy, vz, gx, gy, gz;
    int physics, moves;
};

volatile float sink;

// Decodes every position of the packet into one record; with floor, each
// also gets the floor revalidation the parser gives it.
int plaindecode(const unsigned char *data, int length, physbody *bodies, bool floor)
{
    wirereader r(data, length);
    plainposition p;
    int n = 0;
    while(!r.atend())
    {
        if(unpackint(r) != MSG_POSITION) break;
        p.cn = unpackint(r);
        p.x = unpackuint(r) / 16.0f;
        p.y = unpackuint(r) / 16.0f;
        p.z = unpackuint(r) / 16.0f;
        p.yaw = float(unpackuint(r));
        p.pitch = float(unpackint(r));
        p.roll = float(unpackint(r));
        p.vx = float(unpackint(r));
        p.vy = float(unpackint(r));
        p.vz = float(unpackint(r));
        p.physics = unpackint(r);
        p.gx = p.gy = p.gz = 0;
        if(p.physics & 16)
        {
            p.gx = float(unpackint(r));
            p.gy = float(unpackint(r));
            p.gz = float(unpackint(r));
        }
        p.moves = unpackint(r);
        physbody &b = bodies[p.cn & 31];
        b.position = vec3{p.x, p.y, p.z};
        b.velocity = vec3{p.vx, p.vy, p.vz};
        if(floor) revalidatefloor(b);
        n++;
    }
    sink = bodies[1].position.x;
    return n;
}
}

int main()
{
    // an empty world of 1024 units with its lower half solid: players stand
    // on the floor at z 512
    freechildren(octreeroot);
    octreeroot = allocchildren(emptyedges);
    for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
    worldheader.worldextent = 1024;
    if(!freopen("/dev/null", "w", stdout)) return 1;
    FILE *out = fdopen(dup(2), "w");

    fpsclient *client = new fpsclient();
    gameclient = client;
    gameentities = &client->ents;
    localplayer = client->player1;
    client->cc.clientnum = 0;
    client->player1->position = vec3{100, 100, 526};

    // A full packet: position messages of players 1..31 in turn, as many as
    // fit, half of them falling.
    wirewriter full;
    int positions = 0;
    for(;;)
    {
        wirewriter one;
        int cn = 1 + positions % 31;
        bool falling = positions & 1;
        packint(one, MSG_POSITION);
        packint(one, cn);
        packuint(one, (200 + cn * 20) * 16 + 5);
        packuint(one, (300 + positions % 7) * 16);
        packuint(one, 526 * 16);
        packuint(one, (positions * 37) % 360);
        packint(one, 10);
        packint(one, 0);
        packint(one, 50);
        packint(one, -20);
        packint(one, falling ? -80 : 0);
        packint(one, 1 | (falling ? 16 : 0));
        if(falling)
        {
            packint(one, 0);
            packint(one, 0);
            packint(one, -200);
        }
        packint(one, 1 | (1 << 2));
        if(full.length + one.length > maxpacketsize) break;
        full.put(one.data, one.length);
        positions++;
    }

    const int rounds = 20000;
    clock_::time_point start = clock_::now();
    for(int i = 0; i < rounds; i++)
    {
        client->gameclock = i;
        client->cc.readpacket(full.data + full.length, full.data);
    }
    double parsed = seconds(start);

    static physbody bodies[32];
    for(physbody &b : bodies)
    {
        b.radius = 4;
        b.eyeheight = 14;
        b.aboveeye = 1;
    }
    start = clock_::now();
    for(int i = 0; i < rounds; i++) plaindecode(full.data, full.length, bodies, true);
    double plainfloor = seconds(start);
    start = clock_::now();
    for(int i = 0; i < rounds; i++) plaindecode(full.data, full.length, bodies, false);
    double plain = seconds(start);

    fprintf(out, "readpacket, a full packet: %d bytes, %d positions, %d packets\n", full.length, positions, rounds);
    fprintf(out, "  %-44s %9.2f us a packet  %7.1f ns a position\n", "readpacket", parsed / rounds * 1e6,
            parsed / rounds / positions * 1e9);
    fprintf(out, "  %-44s %9.2f us a packet  %7.1f ns a position\n", "plain decoding with the floor revalidation",
            plainfloor / rounds * 1e6, plainfloor / rounds / positions * 1e9);
    fprintf(out, "  %-44s %9.2f us a packet  %7.1f ns a position\n", "plain decoding alone", plain / rounds * 1e6,
            plain / rounds / positions * 1e9);

    // buildpacket with a full queue: shots and chat, far more than one
    // packet takes; each build drains as much as fits.
    fpsclient::clientcom &cc = client->cc;
    cc.clientinfosent = true;
    client->player1->gravity = vec3{0, 0, -100};
    const int builds = 20000;
    long long bytes = 0;
    double building = 0;
    growarray<unsigned char> copy;
    for(int i = 0; i < 65536; i++) copy.add(0);
    unsigned char target[maxpacketsize];
    double copying = 0;
    int built = 0;
    while(built < builds)
    {
        cc.messages.shrink(0);
        for(int m = 0; m < 400; m++)
        {
            if(m % 4 == 3) client->queuemessage(MSG_CHAT, "rs", "a line of chat of an ordinary length, sent to all");
            else client->queuemessage(MSG_SHOT, "ri7", 2, 1600, 1600, 8416, 3200, 4800, 8400);
        }
        while(cc.messages.length() >= maxpacketsize && built < builds)
        {
            client->gameclock += 40;
            wirewriter w;
            bool reliable = false;
            int queued = cc.messages.length();
            clock_::time_point t = clock_::now();
            cc.buildpacket(w, reliable, client->player1);
            building += seconds(t);
            bytes += w.length;
            // the reference: the same number of queued bytes copied out and
            // the rest moved to the front, as a plain byte queue would
            int n = w.length < queued ? w.length : queued;
            t = clock_::now();
            memcpy(target, copy.data(), size_t(n));
            memmove(copy.data(), copy.data() + n, size_t(queued - n));
            copying += seconds(t);
            sink = target[n / 2];
            built++;
        }
    }
    fprintf(out, "buildpacket, full queue: %d packets, %.0f bytes a packet\n", built, double(bytes) / built);
    fprintf(out, "  %-44s %9.2f us a packet\n", "buildpacket", building / built * 1e6);
    fprintf(out, "  %-44s %9.2f us a packet\n", "copying the same bytes (memcpy, memmove)", copying / built * 1e6);

    gameclient = nullptr;
    gameentities = nullptr;
    localplayer = nullptr;
    delete client;
    fclose(out);
    return 0;
}
