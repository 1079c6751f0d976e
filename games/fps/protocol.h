// The fps protocol shared by the fps server and the fps client: version,
// ports, message types with their sizes, the lists of who may send what, and
// the game modes.
//
// A game packet is a run of messages, each a packint type followed by its
// fields; nothing on the wire gives a message's length. A message's size is
// the number of ints it occupies, the type included; size 0 means variable
// (it holds a string or a list ended by -1 or by a flag inside it). A message
// of a non-zero size is exactly size - 1 packint fields after its type, so a
// receiver that does not act on it skips it by its size. Positions travel as
// the coordinate times 16.
#ifndef MORVELT_FPS_PROTOCOL_H
#define MORVELT_FPS_PROTOCOL_H

#include "shared/wire.h"

enum
{
    FPS_PROTOCOL = 251,
    FPS_GAMEPORT = 28785,
    FPS_INFOPORT = 28786
};

// Fields after the type (int = packint, uint = packuint, string = packstring).
// "selection" stands for 13 ints: origin x, y, z; size x, y, z (cells); grid;
// orientation; face part x offset, x extent, y offset, y extent; corner.
enum
{
    MSG_WELCOME = 0,       // 4  server: receiver's cn, protocol, map-running flag
    MSG_CLIENTINFO,        // 0  client: string name, string team, life sequence, max health, frags
    MSG_POSITION,          // 0  client: cn, uint x, y, z (x16), uint yaw, pitch, roll, vel x, y, z,
                           //    motion state (+16: falling x, y, z follow), flags
    MSG_CHAT,              // 0  client: string text
    MSG_SOUND,             // 2  client: sound number
    MSG_CLIENTLEFT,        // 2  server: cn that left
    MSG_DIED,              // 4  client: killer cn, damage, negated health
    MSG_DAMAGE,            // 7  client: target cn, damage, target life sequence, push x, y, z
    MSG_SHOT,              // 8  client: gun, from x, y, z, to x, y, z (x16)
    MSG_FRAGS,             // 2  client: frags
    MSG_MAPCHANGE,         // 0  both:   string map, mode
    MSG_ITEMSPAWN,         // 2  server: item index
    MSG_ITEMPICKUP,        // 3  client: item index, respawn seconds
    MSG_RESERVED,          // 2  nobody: one int without meaning
    MSG_PING,              // 2  client: client clock (ms)
    MSG_PONG,              // 2  server: the clock of the ping answered
    MSG_CLIENTPING,        // 2  client: measured ping (ms)
    MSG_NEXTMODE,          // 2  client: mode for the next map (master)
    MSG_TIMELEFT,          // 2  server: minutes left, 0 announces the intermission
    MSG_MAPREQUEST,        // 2  server: 0; choose the next map
    MSG_ITEMGRANTED,       // 2  server: item index granted to the receiver
    MSG_SERVERTEXT,        // 0  server: string text
    MSG_ITEMLIST,          // 0  both:   pairs of item index, entity type; then -1
    MSG_PLAYERSTATS,       // 4  server: cn, max health, frags
    MSG_EDITENTITY,        // 10 client: entity index, x, y, z (x16), type, attr 1..4
    MSG_EDITFACE,          // 16 client: selection, direction, mode
    MSG_EDITTEX,           // 16 client: selection, texture slot, all-faces flag
    MSG_EDITMAT,           // 15 client: selection, material
    MSG_FLIP,              // 14 client: selection
    MSG_COPY,              // 14 client: selection
    MSG_PASTE,             // 14 client: selection
    MSG_ROTATE,            // 15 client: selection, direction
    MSG_REPLACE,           // 16 client: selection, old slot, new slot
    MSG_EDITMOVE,          // 17 client: selection, old origin x, y, z
    MSG_GETMAP,            // 1  client: ask for the uploaded map
    MSG_MASTERMODE,        // 2  client: master mode 0..3
    MSG_KICK,              // 2  client: cn to kick and ban
    MSG_CURRENTMASTER,     // 2  server: master's cn, -1 none
    MSG_SPECTATOR,         // 3  both:   cn, on/off
    MSG_SETMASTER,         // 0  client: claim/release, string password
    MSG_SETTEAM,           // 0  both:   cn, string team
    MSG_BASES,             // 0  client: triples x, y, z (x16); then -1
    MSG_BASEINFO,          // 0  server: base index, string owner, string enemy, progress 0..99
    MSG_TEAMSCORE,         // 0  server: string team, score
    MSG_REPAMMO,           // 4  client: target cn (-1 none), gun, gun
    MSG_MAPEND,            // 1  client: a single-player map was finished
    MSG_ANNOUNCE,          // 2  server: entity type spawning in 10 s (14 quad, 11 boost)
    NUMMSG
};

enum { selectionints = 13 };

// {type, size} pairs in type order 0..46, then one negative byte.
extern const signed char msgsizes[2 * NUMMSG + 1];
// The types only the server may send.
extern const int serveronlymsgs[13];
// The only types a spectator that is not the master may send.
extern const int spectatormsgs[6];

// The size of a type, -1 when the type is not in msgsizes (negative types
// and types above 46 included).
int msgsize(int type);
bool isserveronlymsg(int type);
bool isspectatormsg(int type);

// Flags field of MSG_POSITION: bits 0-1 strafe, 2-3 move (-1 as 3), 4-6 life state.
// Motion state of MSG_POSITION: this bit flags the falling vector.
enum { POSITION_FALLING = 16 };

// ---------------------------------------------------------------------------
// Game modes
// ---------------------------------------------------------------------------

enum
{
    MODE_FIRST = -2,
    MODE_SP = -2,
    MODE_DMSP = -1,
    MODE_FFA = 0,
    MODE_COOPEDIT = 1,
    MODE_DUEL = 2,
    MODE_TEAMPLAY = 3,
    MODE_CAPTURE = 12,
    MODE_LAST = 12,
    NUMGAMEMODES = MODE_LAST - MODE_FIRST + 1
};

// Indexed by mode + 2: "SP" .. "capture".
extern const char *const gamemodenames[NUMGAMEMODES];
// The mode's name, "unknown" outside -2..12.
const char *modename(int mode);

// Modes a remote client may choose: 0..12 (tested unsigned).
inline bool isremotemode(int mode) { return unsigned(mode) <= unsigned(MODE_LAST); }
inline bool issingleplayermode(int mode) { return mode < 0; }
inline bool iscoopeditmode(int mode) { return mode == MODE_COOPEDIT; }
inline bool iscapturemode(int mode) { return mode == MODE_CAPTURE; }
// Game length: 15 minutes for the team modes 3, 5, 7, 9, 11 and capture, else 10.
inline int gameminutes(int mode) { return (mode > 2 && (mode & 1)) || mode == MODE_CAPTURE ? 15 : 10; }

#endif
