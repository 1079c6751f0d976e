// CPU time of one rebuildserverlist for lists of 1,000 and 10,000 answering
// servers (fps module, every entry resolved and answered, menu 1 rewritten),
// beside an n log n reference scaled from the smaller size. Two kinds of
// rebuild: one after the sort column changed, so the whole list is put in a
// new order and every line is formatted again (as after a sweep's answers,
// which change every ping), and one with nothing changed since the last.
// Prints figures only; asserts nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <enet/enet.h>

#include "engine/console/menus.h"
#include "engine/main/scanner.h"
#include "engine/net/server.h"
#include "engine/net/serverbrowser.h"
#include "shared/console.h"
#include "shared/wire.h"

namespace
{

double cpunow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Grows the list to n entries named like loopback addresses, each resolved and
// answered with a distinct ping, player count and map.
void fill(int n)
{
    unsigned char answer[256];
    for(int i = serverentrycount(); i < n; i++)
    {
        char name[32];
        snprintf(name, sizeof(name), "127.3.%d.%d", (i + 1) / 250, (i + 1) % 250 + 1);
        addserver(name);
        serverentry &e = serverentryat(serverentrycount() - 1);
        e.address.host = ENET_HOST_TO_NET_32(0x7F030000u + unsigned(i + 1));
        wirewriter w(answer, sizeof(answer));
        packint(w, enginemillis - (i * 7919) % 400);
        packint(w, i % 17);
        packint(w, 5);
        for(int v : {251, i % 13, i % 20, 16, i % 4}) packint(w, v);
        char map[32];
        snprintf(map, sizeof(map), "map%d", (i * 31) % 97);
        packstring(map, w);
        packstring("bench server", w);
        readinforeply(e, answer, w.length);
    }
}

// Best of the rounds; with reorder each round sorts by another column than
// the round before it.
double rebuildseconds(int rounds, bool reorder)
{
    double best = 1e9;
    for(int r = 0; r < rounds; r++)
    {
        if(reorder) sortcolumn = (sortcolumn + 1) % 5;
        double start = cpunow();
        rebuildserverlist();
        double took = cpunow() - start;
        if(took < best) best = took;
    }
    return best;
}

}

int main()
{
    enet_initialize();
    startserver(false);
    newmenu("frags\tpj\tping\tteam\tname");
    newmenu("ping\tplr\tserver");
    enginemillis = 1000000;
    waitunit = 1000000;  // no ping sweep inside the measurement

    const int sizes[] = {1000, 10000};
    double reordered[2], unchanged[2];
    for(int s = 0; s < 2; s++)
    {
        fill(sizes[s]);
        rebuildserverlist();
        reordered[s] = rebuildseconds(5, true);
        unchanged[s] = rebuildseconds(5, false);
    }
    double scale = (sizes[1] * std::log2(double(sizes[1]))) / (sizes[0] * std::log2(double(sizes[0])));
    printf("rebuildserverlist CPU time (best of 5, fps lines, menu 1 rewritten)\n");
    printf("%8s %14s %18s %16s %18s\n", "servers", "reordered ms", "n log n ref. ms", "unchanged ms",
           "n log n ref. ms");
    printf("%8d %14.3f %18s %16.3f %18s\n", sizes[0], reordered[0] * 1000, "(base)", unchanged[0] * 1000, "(base)");
    printf("%8d %14.3f %18.3f %16.3f %18.3f\n", sizes[1], reordered[1] * 1000, reordered[0] * scale * 1000,
           unchanged[1] * 1000, unchanged[0] * scale * 1000);
    return 0;
}
