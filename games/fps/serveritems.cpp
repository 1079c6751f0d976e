// Items on the server. The server reads no map files: it takes the current
// map's pickups from the first client that reports them, then referees every
// pickup (one player gets an item), counts the respawns down in its tick and
// announces the two strong items shortly before they come back.
#include "games/fps/fpsserver.h"

#include "engine/net/server.h"

namespace
{
    enum
    {
        HEALTHBOOST = 11,           // entity types with the long respawn rules
        QUADDAMAGE = 14,
        strongfirstspawn = 20,      // a strong item first appears 20..79 s after the list
        strongfirstspread = 60,
        strongrespawnspread = 40,   // a strong item's respawn is the proposal -20..+19 s
        healthboostgain = 10        // kept maximum health a health boost adds
    };

    bool isstrongitem(int type)
    {
        return type == HEALTHBOOST || type == QUADDAMAGE;
    }
}

// MSG_ITEMLIST: pairs of int item number and int entity type, ended by the
// item number -1. Only the first list after a map change is taken; later
// ones are read to their end and dropped (the packet is still relayed).
// Numbers at or above maxserveritems are read and dropped, so one message
// cannot make the list grow without bound.
bool fpsserver::handleitemlist(int sender, clientrecord *ci, wirereader &p)
{
    (void)sender;
    (void)ci;
    // the list is read whole before any of it is taken: one cut off by the
    // end of the packet is not taken at all
    struct listed
    {
        int n, type;
    };
    growarray<listed> read;
    for(;;)
    {
        int n = unpackint(p);
        // a list cut off by the end of the packet: overread, sender dropped
        if(p.overread()) return true;
        if(n == -1) break;
        int type = unpackint(p);
        if(p.overread()) return true;
        if(!needitemlist || n < 0 || n >= maxserveritems) continue;
        read.add(listed{n, type});
    }
    if(!needitemlist) return true;
    for(const listed &entry : read)
    {
        // numbers between the known ones are placeholders that never spawn
        while(items.length() <= entry.n) items.add(serveritem{entry.type, 0, false});
        serveritem &item = items[entry.n];
        if(issingleplayermode(gamemode)) item.spawned = true;
        else if(isstrongitem(item.type)) item.respawnsecs = strongfirstspawn + randombelow(strongfirstspread);
        else item.spawned = true;
    }
    needitemlist = false;
    return true;
}

// MSG_ITEMPICKUP: int item number, int respawn seconds the picker proposes.
// A pickup of an item that is not present is refused silently; the packet
// is relayed either way.
bool fpsserver::handleitempickup(int sender, clientrecord *ci, wirereader &p)
{
    (void)ci;
    int n = unpackint(p);
    int respawn = unpackint(p);
    if(p.overread() || sender < 0) return true;
    if(!items.inrange(n) || !items[n].spawned) return true;

    serveritem &item = items[n];
    item.spawned = false;
    if(isstrongitem(item.type))
    {
        respawn = saturateint((long long)respawn + randombelow(strongrespawnspread) - strongrespawnspread / 2);
    }
    item.respawnsecs = respawn;
    int type = item.type;
    sendintpair(true, sender, MSG_ITEMGRANTED, n);

    if(minutesleft >= 0 && type == HEALTHBOOST)
    {
        keptscore *kept = findkeptscore(sender, true);
        if(kept) kept->maxhealth = saturateint((long long)kept->maxhealth + healthboostgain);
    }
    return true;
}

// Step 1 of the tick. A countdown that reaches 0 or less brings the item
// back; the strong items are announced when a countdown that moved this
// second stands at itemannounceseconds. A respawn time of exactly 0 runs no
// countdown: that item stays away until the next map.
void fpsserver::itemtick(int elapsed)
{
    for(int i = 0; i < items.length(); i++)
    {
        serveritem &item = items[i];
        if(!item.respawnsecs) continue;
        item.respawnsecs = saturateint((long long)item.respawnsecs - elapsed);
        if(item.respawnsecs < 1)
        {
            item.respawnsecs = 0;
            item.spawned = true;
            sendintpair(true, -1, MSG_ITEMSPAWN, i);
        }
        else if(item.respawnsecs == itemannounceseconds && elapsed && isstrongitem(item.type))
        {
            sendintpair(true, -1, MSG_ANNOUNCE, item.type);
        }
    }
}

// The welcome packet's item list, while a map runs: MSG_ITEMLIST with the
// pair (number, type) of every item present now, in number order, then -1.
void fpsserver::writewelcomeitems(wirewriter &packet)
{
    if(!mapname[0]) return;
    packint(packet, MSG_ITEMLIST);
    for(int i = 0; i < items.length(); i++)
    {
        if(!items[i].spawned) continue;
        packint(packet, i);
        packint(packet, items[i].type);
    }
    packint(packet, -1);
}
