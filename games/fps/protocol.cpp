// The fps message catalogue: sizes, sender lists and mode names.
#include "games/fps/protocol.h"

// Answers questions about message types and game modes from constant tables: a type's size,
// whether it is on the server-only or spectator list, and a mode's name. Types are found by linear
// scans, modes by an index shifted so that the lowest mode is 0. Values outside the tables get -1,
// false or "unknown", so callers may pass a number straight from a packet.
const signed char msgsizes[2 * NUMMSG + 1] = {
    MSG_WELCOME, 4, MSG_CLIENTINFO, 0, MSG_POSITION, 0, MSG_CHAT, 0, MSG_SOUND, 2, MSG_CLIENTLEFT, 2,
    MSG_DIED, 4, MSG_DAMAGE, 7, MSG_SHOT, 8, MSG_FRAGS, 2, MSG_MAPCHANGE, 0, MSG_ITEMSPAWN, 2,
    MSG_ITEMPICKUP, 3, MSG_RESERVED, 2, MSG_PING, 2, MSG_PONG, 2, MSG_CLIENTPING, 2, MSG_NEXTMODE, 2,
    MSG_TIMELEFT, 2, MSG_MAPREQUEST, 2, MSG_ITEMGRANTED, 2, MSG_SERVERTEXT, 0, MSG_ITEMLIST, 0,
    MSG_PLAYERSTATS, 4, MSG_EDITENTITY, 10, MSG_EDITFACE, 16, MSG_EDITTEX, 16, MSG_EDITMAT, 15,
    MSG_FLIP, 14, MSG_COPY, 14, MSG_PASTE, 14, MSG_ROTATE, 15, MSG_REPLACE, 16, MSG_EDITMOVE, 17,
    MSG_GETMAP, 1, MSG_MASTERMODE, 2, MSG_KICK, 2, MSG_CURRENTMASTER, 2, MSG_SPECTATOR, 3,
    MSG_SETMASTER, 0, MSG_SETTEAM, 0, MSG_BASES, 0, MSG_BASEINFO, 0, MSG_TEAMSCORE, 0,
    MSG_REPAMMO, 4, MSG_MAPEND, 1, MSG_ANNOUNCE, 2,
    -1
};
// A new message type stops the build here until the count is changed, a reminder to extend the
// tables too.
static_assert(NUMMSG == 47, "the fps protocol has 47 message types");
static_assert(sizeof(msgsizes) == 2 * NUMMSG + 1, "one {type, size} pair per message type and the end byte");

// The bound is repeated in the header. A slot left unfilled would be 0, which is MSG_WELCOME.
const int serveronlymsgs[13] = {
    MSG_WELCOME, MSG_MAPREQUEST, MSG_SERVERTEXT, MSG_ITEMGRANTED, MSG_ITEMSPAWN, MSG_TIMELEFT, MSG_CLIENTLEFT,
    MSG_CURRENTMASTER, MSG_PONG, MSG_PLAYERSTATS, MSG_TEAMSCORE, MSG_BASEINFO, MSG_ANNOUNCE
};

const int spectatormsgs[6] = {MSG_CLIENTINFO, MSG_POSITION, MSG_CHAT, MSG_PING, MSG_CLIENTPING, MSG_GETMAP};

// The pairs are scanned in order up to the first negative type byte.
int msgsize(int type)
{
    // Stepping by two compares types only, never sizes: looking up 4 passes over the size 4 of
    // MSG_WELCOME and stops at MSG_SOUND, giving 2. A negative type meets the end byte first and
    // gives -1.
    for(const signed char *p = msgsizes; *p >= 0; p += 2)
    {
        if(*p == type) return p[1];
    }
    return -1;
}

// N is deduced from the array, so the loop follows a list's length by itself.
template <int N>
static bool listed(const int (&list)[N], int type)
{
    for(int i = 0; i < N; i++) if(list[i] == type) return true;
    return false;
}

bool isserveronlymsg(int type) { return listed(serveronlymsgs, type); }
bool isspectatormsg(int type) { return listed(spectatormsgs, type); }

const char *const gamemodenames[NUMGAMEMODES] = {
    "SP", "DMSP", "ffa/default", "coopedit", "ffa/duel", "teamplay", "instagib", "instagib team",
    "efficiency", "efficiency team", "insta arena", "insta clan arena", "tactics arena", "tactics clan arena",
    "capture",
};
static_assert(sizeof(gamemodenames) / sizeof(gamemodenames[0]) == 15, "modes -2..12 each have a name");

const char *modename(int mode)
{
    // Unsigned subtraction lets one comparison cover both ends: -2 gives 0 and 12 gives 14, while
    // -3 wraps to a huge index and 13 gives 15, both "unknown".
    unsigned int index = unsigned(mode) - unsigned(MODE_FIRST);
    return index < unsigned(NUMGAMEMODES) ? gamemodenames[index] : "unknown";
}
