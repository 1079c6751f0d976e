// The fps client's reading of a game packet from the server: every message
// in order, each player message belonging to the player named by the last
// position or statistics message before it. Everything here came from the
// network: indices are checked before use, loops end at the packet's end,
// a message cut short by the packet's end is dropped whole and ends the
// packet, received edits and map names go through the world's checks.
#include <cctype>
#include <climits>

#include "shared/console.h"
#include "engine/console/menus.h"
#include "engine/net/client.h"
#include "engine/sound/sound.h"
#include "engine/world/physics.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

// Turns the bytes of a server packet into changes to the fps client's players, items, map, edits
// and scores. readpacket builds one packetreader for the packet and looks up each message's type
// in a table of handlers, which consume the message's fields so that the reader stands at the next
// type. The reader carries what later messages depend on: the current player d, the number cn, the
// mode at the packet's start and two flags. For several messages a handler without parameters
// reads and checks the fields, then calls an overload of the same name that acts on them. A
// handler that returns false ends the packet.
void cleanplayertext(char *destination, const char *text, int n, bool chat)
{
    // length counts the characters kept, not those read, so dropped ones do not use up n.
    int length = 0;
    for(const char *c = text; *c && length < n; c++)
    {
        if(*c == '\f')
        {
            // A colour code is the form feed and a digit from 0 to 3, and both go: "\f2ab" becomes
            // "ab". Before another character just the form feed goes, so "\f7x" becomes "7x".
            // Reading c[1] stays inside the text, since *c is not the terminator.
            if(c[1] >= '0' && c[1] <= '3') c++;
            continue;
        }
        // isprint and isspace are undefined for negative values, which a plain char above 127 can
        // be, hence the unsigned copy.
        unsigned char u = static_cast<unsigned char>(*c);
        if(isprint(u) || (chat && isspace(u))) destination[length++] = *c;
    }
    // length can reach n, so the destination needs room for n + 1 characters.
    destination[length] = '\0';
}

// Counts received from the network may sit at any int: sums saturate.
static int saturatedadd(long long a, long long b)
{
    // The sum is made in 64 bits, where two int values cannot overflow: INT_MAX plus 1 gives
    // INT_MAX, not a negative count.
    long long sum = a + b;
    return sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : int(sum));
}

// The point four units above aboveeye over the player's position, where texts and damage effects
// for a player are placed.
static vec3 headpoint(const fpsplayer *d)
{
    return vec3{d->position.x, d->position.y, d->position.z + d->aboveeye + 4};
}

// The per-call state of one packet. Every message handler reads all its
// fields first and stops the packet when they ran past its end: a message
// cut short is never acted on, not even in part.
struct packetreader
{
    fpsclient &client;
    fpsclient::clientcom &cc;
    wirereader r;
    int type = -1;           // the message being read
    // The client number last named by a welcome, position, statistics or client-left message. It
    // can name a client that has no record, and mapchange uses it to find d again.
    int cn = -1;
    // Set by position and playerstats and null before them. Handlers that act on the current
    // player return false while it is null, which drops the rest of the packet.
    fpsplayer *d = nullptr;
    // Taken once at construction. A map change inside the packet alters client.gamemode but not
    // this, so the team and capture checks that follow it in the same packet still go by the old
    // mode.
    int startmode;
    // Set once a map change in this packet was accepted; itemlist applies its list just in that
    // case.
    bool mapchanged = false;
    // Set by clientinfo and cleared by the next position. While it is set, died and itempickup do
    // not raise lifesequence and maxhealth, which the description has just supplied.
    bool infojustreceived = false;

    packetreader(fpsclient &client, const unsigned char *start, const unsigned char *end)
        : client(client), cc(client.cc), r(start, int(end - start)), startmode(client.gamemode)
    {
    }
    // Handlers call this in declarations such as "int a = i(), b = i()", which run from left to
    // right and so follow the wire order. As arguments of one function call the reads would have
    // no fixed order.
    int i() { return unpackint(r); }
    // A text kept as it came, at most 259 characters.
    void text(fixedstring out)
    {
        char buffer[maxwirestring];
        unpackstring(buffer, r);
        copyfixed(out, buffer);
    }
    // A player's text cleaned whole before it is cut to n characters, so
    // colour codes and dropped characters cost no visible letter.
    void cleantext(char *out, int n, bool chat)
    {
        char buffer[maxwirestring];
        unpackstring(buffer, r);
        cleanplayertext(out, buffer, n, chat);
    }
    // The message ran past the packet's end.
    bool cut() const { return r.overread(); }
    bool teammode() const { return isteammode(startmode); }
    // The record of cn: the local player for this client's own number.
    fpsplayer *recordof(int number)
    {
        // Needed where the server may name this client itself, as in playerstats and setteam;
        // position looks among the other clients by playerbyclientnum alone.
        return number == cc.clientnum ? client.player1 : client.playerbyclientnum(number);
    }

    // One handler a message type, after the type was read; false when
    // parsing must stop.
    bool refused();
    bool welcome();
    bool clientinfo();
    bool position();
    bool chat();
    bool sound();
    bool clientleft();
    bool died();
    bool damage();
    bool shot();
    bool frags();
    bool mapchange();
    bool itemspawn();
    bool itempickup();
    bool ignoredint();
    bool pong();
    bool clientping();
    bool nextmode();
    bool timeleft();
    bool maprequest();
    bool itemgranted();
    bool servertext();
    bool itemlist();
    bool playerstats();
    bool editentity();
    bool edit();
    bool nofields();
    bool currentmaster();
    bool spectator();
    bool setteam();
    bool bases();
    bool baseinfo();
    bool scoreofteam();
    bool repammo();
    bool announce();

    // What the handlers do once their fields are read.
    void died(int actor, int damage, int gibs);
    void damage(int target, int amount, int life, const vec3 &push);
    void shot(int gun, const vec3 &from, const vec3 &to);
    void mapchange(const char *name, int mode);
    void intermission();
    void itemgranted(int index);
    void baseinfo(int index, const char *owner, const char *enemy, int converted);
};

// The signature also settles overloads: names such as died and damage have two forms, and the
// table's element type selects the one without parameters that returns bool.
typedef bool (packetreader::*messagehandler)();

// Indexed by message type.
static const messagehandler messagehandlers[] = {
    &packetreader::welcome,        // MSG_WELCOME
    &packetreader::clientinfo,     // MSG_CLIENTINFO
    &packetreader::position,       // MSG_POSITION
    &packetreader::chat,           // MSG_CHAT
    &packetreader::sound,          // MSG_SOUND
    &packetreader::clientleft,     // MSG_CLIENTLEFT
    &packetreader::died,           // MSG_DIED
    &packetreader::damage,         // MSG_DAMAGE
    &packetreader::shot,           // MSG_SHOT
    &packetreader::frags,          // MSG_FRAGS
    &packetreader::mapchange,      // MSG_MAPCHANGE
    &packetreader::itemspawn,      // MSG_ITEMSPAWN
    &packetreader::itempickup,     // MSG_ITEMPICKUP
    &packetreader::refused,        // MSG_RESERVED
    &packetreader::ignoredint,     // MSG_PING
    &packetreader::pong,           // MSG_PONG
    &packetreader::clientping,     // MSG_CLIENTPING
    &packetreader::nextmode,       // MSG_NEXTMODE
    &packetreader::timeleft,       // MSG_TIMELEFT
    &packetreader::maprequest,     // MSG_MAPREQUEST
    &packetreader::itemgranted,    // MSG_ITEMGRANTED
    &packetreader::servertext,     // MSG_SERVERTEXT
    &packetreader::itemlist,       // MSG_ITEMLIST
    &packetreader::playerstats,    // MSG_PLAYERSTATS
    &packetreader::editentity,     // MSG_EDITENTITY
    &packetreader::edit,           // MSG_EDITFACE
    &packetreader::edit,           // MSG_EDITTEX
    &packetreader::edit,           // MSG_EDITMAT
    &packetreader::edit,           // MSG_FLIP
    &packetreader::edit,           // MSG_COPY
    &packetreader::edit,           // MSG_PASTE
    &packetreader::edit,           // MSG_ROTATE
    &packetreader::edit,           // MSG_REPLACE
    &packetreader::edit,           // MSG_EDITMOVE
    &packetreader::nofields,       // MSG_GETMAP
    &packetreader::ignoredint,     // MSG_MASTERMODE
    &packetreader::ignoredint,     // MSG_KICK
    &packetreader::currentmaster,  // MSG_CURRENTMASTER
    &packetreader::spectator,      // MSG_SPECTATOR
    &packetreader::refused,        // MSG_SETMASTER: never relayed to clients
    &packetreader::setteam,        // MSG_SETTEAM
    &packetreader::bases,          // MSG_BASES
    &packetreader::baseinfo,       // MSG_BASEINFO
    &packetreader::scoreofteam,    // MSG_TEAMSCORE
    &packetreader::repammo,        // MSG_REPAMMO
    &packetreader::nofields,       // MSG_MAPEND
    &packetreader::announce,       // MSG_ANNOUNCE
};
// This checks the number of rows, not their order. A new message type needs its row at the same
// place in the table as in the enumeration, or the types after it reach the wrong handlers.
static_assert(sizeof(messagehandlers) / sizeof(messagehandlers[0]) == NUMMSG, "one handler a message type");

// The end of the packet comes before its start in the parameter list, while packetreader takes
// them the other way round.
void fpsclient::clientcom::readpacket(const unsigned char *end, const unsigned char *start)
{
    // An end before the start would give the reader a negative length. An empty packet passes this
    // test and simply never enters the loop.
    if(!start || !end || end < start) return;
    packetreader reader(client, start, end);
    while(!reader.r.atend())
    {
        int type = unpackint(reader.r);
        // The type itself may be cut short, and such a value must not choose a handler.
        if(reader.cut()) break;
        // Stored before the handler runs because edit serves several types and reads this to tell
        // them apart.
        reader.type = type;
        // The range test must come before the table lookup: -1 or NUMMSG would index outside the
        // table and goes to refused instead.
        bool more = type >= 0 && type < NUMMSG ? (reader.*messagehandlers[type])() : reader.refused();
        if(!more) break;
    }
}

// The length of an unknown message cannot be known, so there is no way to find where the next one
// starts and the rest of the packet is given up.
bool packetreader::refused()
{
    illegalmessage("type");
    return false;
}

bool packetreader::welcome()
{
    int number = i(), protocol = i(), running = i();
    if(cut()) return false;
    // Only the number is set here. d stays as it was, so a player message still needs a position
    // or statistics message first.
    cn = number;
    if(protocol != FPS_PROTOCOL)
    {
        // With another protocol the later fields could mean anything, so the connection is closed
        // before clientnum or the vote is touched.
        printconsole("you are using a different game protocol (you: %d, server: %d)", FPS_PROTOCOL, protocol);
        closeconnection(false, false);
        return false;
    }
    // The vote is emptied first and then, if the server has no game running, filled with the name
    // of the map this client is on.
    cc.mapvote[0] = '\0';
    cc.clientnum = cn;
    if(!running) copyfixed(cc.mapvote, client.currentmapname());
    return true;
}

bool packetreader::clientinfo()
{
    fixedstring name, team;
    // The name keeps at most 15 characters and the team at most 4, counted after cleaning.
    cleantext(name, 15, false);
    cleantext(team, 4, false);
    int life = i(), maxhealth = i(), frags = i();
    if(cut() || !d) return false;
    // The first description this record receives, whatever its name: an
    // empty name must not make every later one look like the first, or two
    // unnamed clients would make each other describe themselves for ever.
    if(!d->described)
    {
        d->described = true;
        // Marks this client's own description as unsent, so that it goes out again for the
        // newcomer.
        cc.clientinfosent = false;
        printconsole("connected: %s", name);
        // Empties the copied geometry of each known player and of this client, so that a paste
        // after a newcomer's arrival cannot draw on a copy made before it. Entries of players may
        // be null.
        for(fpsplayer *p : client.players)
            if(p) freecopybuffer(p->editbuffer.buffer);
        freecopybuffer(localcopybuffer);
    }
    else if(strcmp(d->name, name)) printconsole("%s is now known as %s", d->name, name);
    copyfixed(d->name, name);
    copyfixed(d->team, team);
    // Later damage and death messages build on this number; died counts it up by one.
    d->lifesequence = life;
    d->maxhealth = maxhealth;
    d->frags = frags;
    infojustreceived = true;
    return true;
}

// Makes the named client the current player and takes over its motion. The fields are first read
// into locals, so a message cut short leaves both cn and d unchanged.
bool packetreader::position()
{
    int number = i();
    vec3 p;
    // Coordinates travel as whole sixteenths of a unit: 1608 is read as 100.5.
    p.x = unpackuint(r) / 16.0f;
    p.y = unpackuint(r) / 16.0f;
    p.z = unpackuint(r) / 16.0f;
    float yaw = float(unpackuint(r));
    float pitch = float(i()), roll = float(i());
    vec3 v;
    v.x = float(i());
    v.y = float(i());
    v.z = float(i());
    int physics = i();
    vec3 g = {0, 0, 0};
    // The three gravity values are on the wire just when this flag is set. Reading them without it
    // would take the moves and the start of the next message for gravity.
    if(physics & POSITION_FALLING)
    {
        g.x = float(i());
        g.y = float(i());
        g.z = float(i());
    }
    int moves = i();
    if(cut()) return false;
    cn = number;
    d = client.playerbyclientnum(cn);
    // An unknown number ends the packet, since the player messages after it would have no record
    // to act on.
    if(!d) return false;
    d->position = p;
    d->yaw = yaw;
    d->pitch = pitch;
    d->roll = roll;
    d->velocity = v;
    // The low four bits hold the motion state; the falling flag was tested on the whole value
    // above.
    d->motionstate = static_cast<unsigned char>(physics & 15);
    d->gravity = g;
    // Two bits each for strafe and move, with 3 standing for -1, then three bits of life state.
    // For moves = 23: 23 & 3 is 3, so strafe is -1; (23 >> 2) & 3 is 1, so move is 1; (23 >> 4) &
    // 7 is 1 for the state.
    int strafe = moves & 3, move = (moves >> 2) & 3;
    d->strafe = static_cast<signed char>(strafe == 3 ? -1 : strafe);
    d->move = static_cast<signed char>(move == 3 ? -1 : move);
    int state = (moves >> 4) & 7;
    // Stamps the moment of death once, on the change to dead. It has to run before the new state
    // is stored, or the change could not be seen.
    if(state == LIFE_DEAD && d->state != LIFE_DEAD) d->lastaction = client.gameclock;
    d->state = static_cast<unsigned char>(state);
    revalidatefloor(*d);

    // From here on, a received player who overlaps the local one is moved out of it, so that the
    // two bodies do not stand inside each other. A spectating local player or a dead remote one is
    // left alone.
    fpsplayer *me = client.player1;
    float r2 = me->radius + d->radius;
    float dx = fabsf(me->position.x - d->position.x), dy = fabsf(me->position.y - d->position.y);
    float dz = fabsf(me->position.z - d->position.z);
    if(dx < r2 && dy < r2 && d->eyeheight + me->aboveeye > dz && me->state != LIFE_SPECTATOR &&
       d->state != LIFE_DEAD)
    {
        // The shift goes along the axis where the two are already further apart, which is the
        // shorter way out. With r2 = 8, dx = 3 and dy = 5, y changes by 8 - 5 = 3, away from the
        // local player, and the distance on y becomes 8.
        if(dx < dy) d->position.y += me->position.y < d->position.y ? r2 - dy : -(r2 - dy);
        else d->position.x += me->position.x < d->position.x ? r2 - dx : -(r2 - dx);
    }
    int now = client.gameclock;
    // A second position within the same clock tick is skipped here, as its gap of zero would pull
    // the average down.
    if(now != d->lastupdate)
    {
        // A running average that gives the new gap one sixth of the weight: a lag of 60 and a gap
        // of 120 give (120 + 300) / 6 = 70.
        d->lag = (now - d->lastupdate + 5 * d->lag) / 6;
        d->lastupdate = now;
    }
    infojustreceived = false;
    return true;
}

// d is the one who died and actor the number of the one who did it. The caller has made sure that
// d is set.
void packetreader::died(int actor, int amount, int gibs)
{
    d->gibamount = gibs;
    fpsplayer *me = client.player1;
    if(actor == cn) printconsole("\f2%s suicided", d->name);
    else if(actor == cc.clientnum)
    {
        // Teams count by the mode at the packet's start; fragging a teammate costs a frag instead
        // of earning one.
        if(teammode() && !strcmp(me->team, d->team))
        {
            printconsole("\f2you fragged a teammate (%s)", d->name);
            me->frags = saturatedadd(me->frags, -1);
        }
        else
        {
            printconsole("\f2you fragged %s", d->name);
            me->frags = saturatedadd(me->frags, 1);
        }
        // This client keeps its own frag count and reports the new total, rather than the change,
        // to the server.
        client.queuemessage(MSG_FRAGS, "ri", me->frags);
    }
    else if(unsigned(actor) < 32)
    {
        // The unsigned comparison above also turns away negative numbers, since -1 becomes a huge
        // value.
        fpsplayer *a = client.playerbyclientnum(actor);
        if(a)
        {
            if(teammode() && !strcmp(a->team, d->team)) printconsole("\f2%s fragged his teammate (%s)", a->name, d->name);
            else printconsole("\f2%s fragged %s", a->name, d->name);
        }
    }
    client.weapons.showdamage(headpoint(d), amount, d->velocity, d);
    emitsound(nextrandom() & 1 ? 24 : 23, &d->position);
    // Moves the victim on to its next life, unless a description since its last position has
    // already given the number.
    if(!infojustreceived) d->lifesequence = saturatedadd(d->lifesequence, 1);
}

// d is the player who dealt the hit and target the number of the one who took it.
void packetreader::damage(int target, int amount, int life, const vec3 &push)
{
    fpsplayer *me = client.player1;
    if(target == cc.clientnum)
    {
        // A hit meant for an earlier life is ignored: if the local player is on life 5, a hit sent
        // for life 4 must not hurt it after the respawn.
        if(me->lifesequence != life) return;
        // no legitimate hit does more, and a negative one would heal
        if(amount < 0) amount = 0;
        if(amount > maxhitdamage) amount = maxhitdamage;
        client.damagelocalplayer(amount, cn, d);
        // The push comes with the hit, so a hit dropped for its life number does not move the
        // player either.
        me->velocity = vadd(me->velocity, push);
        return;
    }
    if(unsigned(target) >= 32) return;
    fpsplayer *t = client.playerbyclientnum(target);
    if(!t) return;
    // For another client just the effects are shown; no health is changed here.
    t->lastpain = client.gameclock;
    vec3 head = headpoint(t);
    emitsound(17 + randombelow(5), &head);
    client.weapons.showdamage(head, amount, t->velocity, t);
}

void packetreader::shot(int gun, const vec3 &from, const vec3 &to)
{
    // a gun outside the table is not drawn and changes nothing
    if(gun < 0 || gun >= NUMGUNS) return;
    if(gun == GUN_SHOTGUN) client.weapons.spreadshotgun(from, to);
    d->gunwait = 0;
    // The shot also tells which gun the player now holds, so the selected gun follows it without a
    // message of its own.
    d->gunselect = d->lastattackgun = gun;
    d->lastaction = client.gameclock;
    client.weapons.showshot(gun, from, to, d, false);
}

void packetreader::mapchange(const char *name, int mode)
{
    // a name that could leave the map folder never becomes a map or a path
    if(!acceptreceivedmapname(name)) return;
    // On a remote server a mode outside 0 to MODE_LAST becomes 0. Negative modes, which
    // intermission treats as single player, stay possible when the server is not remote.
    if(cc.remote && (mode < 0 || mode > MODE_LAST)) mode = 0;
    client.gamemode = mode;
    // Editing ends before the new map is loaded if it is no longer permitted.
    if(editactive && !cc.mayedittoggle()) edittoggle();
    cc.loadnamedmap(name);
    // Runs after the load; baseinfo messages then index the rebuilt list.
    if(mode == MODE_CAPTURE) client.capture.rebuildbases();
    mapchanged = true;
    // the load may have serviced the connection: take the record again
    d = nullptr;
    // The test for cn >= 0 keeps an unset -1 from matching an equally unset clientnum. If neither
    // branch finds a record, d stays null and the next player message ends the packet.
    if(cn == cc.clientnum && cn >= 0) d = client.player1;
    else if(client.players.inrange(cn)) d = client.players[cn];
}

// Ends the game on this client. In the single player modes it also works out a time score, where
// lower is better, and keeps the best one per map in an alias.
void packetreader::intermission()
{
    fpsplayer *me = client.player1;
    client.intermission = true;
    me->attacking = false;
    // The divisor is at least 1, so a player who never fired gets 0 instead of a division by zero.
    // 150 dealt of 200 fired gives 75.
    int accuracy = me->damagedealt * 100 / (me->damagefired > 1 ? me->damagefired : 1);
    printconsole("\f2intermission:");
    printconsole("\f2game has ended!");
    printconsole("\f2player frags: %d, deaths: %d", me->frags, me->deaths);
    printconsole("\f2player total damage dealt: %d, damage wasted: %d, accuracy(%%): %d", me->damagedealt,
                 me->damagefired - me->damagedealt, accuracy);
    if(client.gamemode < 0)
    {
        printconsole("\f2--- single player time score: ---");
        // The time is held in milliseconds and scored in seconds.
        int time = client.singleplayertime / 1000;
        if(time) printconsole("\f2time taken: %d seconds", time);
        int deathpenalty = me->deaths * 60;
        if(deathpenalty)
            printconsole("\f2time penalty for %d deaths (1 minute each): %d seconds", me->deaths, deathpenalty);
        int remain = client.monsters.remain;
        if(remain)
            printconsole("\f2time penalty for %d monsters remaining (10 seconds each): %d seconds", remain, remain * 10);
        int skillpenalty = (10 - client.monsters.skill()) * 20;
        if(skillpenalty) printconsole("\f2time penalty for lower skill level (20 seconds each): %d seconds", skillpenalty);
        int missed = 100 - accuracy;
        if(missed) printconsole("\f2time penalty for missed shots (1 second each %%): %d seconds", missed);
        // For example 300 seconds, 2 deaths (120), 3 monsters left (30), skill 3 (140) and an
        // accuracy of 75 (25) add up to 615.
        int total = time + deathpenalty + remain * 10 + skillpenalty + missed;
        fixedstring aliasname, value;
        formatfixed(aliasname, "bestscore_%s", client.mapname);
        const char *best = aliasvalue(aliasname);
        // With no earlier score this total is the best; otherwise the smaller of the two is kept.
        int bestscore = total;
        if(best[0])
        {
            int old = scriptinteger(best);
            if(old < bestscore) bestscore = old;
        }
        formatfixed(value, "%d", bestscore);
        alias(aliasname, value);
        printconsole("\f2TOTAL SCORE (time + time penalties): %d seconds (best so far: %d seconds)", total, bestscore);
    }
    client.scores.shown = true;
    setcurrentmenu(0);
}

// Gives the local player the item the server granted. The server decides who gets it, so there is
// no check here of distance or need.
void packetreader::itemgranted(int index)
{
    growarray<worldentity *> &ents = client.ents.ents;
    if(!ents.inrange(index)) return;
    worldentity &e = *ents[index];
    int type = e.type;
    // itemtable starts at ENT_SHELLS and is indexed by the offset from it, so a type outside this
    // range must stop here.
    if(type < ENT_SHELLS || type > ENT_QUAD) return;
    fpsplayer *me = client.player1;
    const itemspec &item = itemtable[type - ENT_SHELLS];
    if(viewshowsplayer()) addtextparticle(headpoint(me), item.name, 15, 2000);
    // Adds the item's amount, then cuts to the limit: 95 plus 25 with a limit of 100 gives 100.
    // The saturated sum keeps a very large stat from wrapping to a negative one, which would slip
    // under the limit.
    auto raise = [&](int &stat, int max) {
        stat = saturatedadd(stat, item.add);
        if(stat > max) stat = max;
    };
    // Ammunition types and guns run in parallel from ENT_SHELLS and GUN_SHOTGUN, so the two
    // enumerations must keep the same order.
    if(type <= ENT_CARTRIDGES) raise(me->ammo[type - ENT_SHELLS + GUN_SHOTGUN], item.max);
    else if(type == ENT_HEALTH) raise(me->health, me->maxhealth);
    else if(type == ENT_HEALTHBOOST)
    {
        // The limit goes up before the health is raised, so the boost can fill the ten points it
        // has just added.
        me->maxhealth = saturatedadd(me->maxhealth, 10);
        printconsole("\f2you have a permanent +10 health bonus! (%d)", me->maxhealth);
        emitsound(55);
        raise(me->health, me->maxhealth);
    }
    else if(type == ENT_GREENARMOUR || type == ENT_YELLOWARMOUR)
    {
        raise(me->armour, item.max);
        me->armourtype = type == ENT_GREENARMOUR ? 1 : 2;
    }
    else
    {
        raise(me->quadmillis, item.max);
        printconsole("\f2you got the quad!");
        emitsound(57);
    }
    // Marks the item as gone from the map until an itemspawn message sets the flag again.
    e.gameflag = 0;
    // The sound number is also sent to the server; the emitsound call below plays it here.
    client.queuemessage(MSG_SOUND, "i", item.sound);
    emitsound(item.sound);
}

void packetreader::baseinfo(int index, const char *owner, const char *enemy, int converted)
{
    // Bases have a meaning just in capture mode, and the index comes from the server, so both are
    // checked before the list is used.
    if(startmode != MODE_CAPTURE || !client.capture.bases.inrange(index)) return;
    clientbase &b = client.capture.bases[index];
    if(owner[0] && strcmp(owner, b.owner))
    {
        printconsole("\f2%s captured base %d", owner, index);
        emitsound(52);
    }
    else if(!owner[0] && b.owner[0])
    {
        // The old owner is still needed for this text, so the record is overwritten after the
        // announcements. A message that repeats the present owner announces nothing.
        printconsole("\f2%s lost base %d", b.owner, index);
        emitsound(53);
    }
    copyfixed(b.owner, owner);
    copyfixed(b.enemy, enemy);
    b.converted = converted;
}

bool packetreader::chat()
{
    fixedstring line;
    cleantext(line, 259, true);
    if(cut() || !d) return false;
    // The text floats over the speaker's head unless the speaker is dead or a spectator; the
    // console line appears in either case.
    if(d->state != LIFE_DEAD && d->state != LIFE_SPECTATOR)
    {
        fixedstring particle;
        formatfixed(particle, "@%s", line);
        addtextparticle(headpoint(d), particle, 9, 2000);
    }
    printconsole("%s:\f0 %s", d->name, line);
    return true;
}

bool packetreader::sound()
{
    int n = i();
    if(cut() || !d) return false;
    emitsound(n, &d->position);
    return true;
}

bool packetreader::clientleft()
{
    int number = i();
    if(cut()) return false;
    cn = number;
    if(client.players.inrange(cn) && client.players[cn])
    {
        // A reference to the list entry, so that clearing it leaves a null in place and the
        // numbers of the other clients stay valid.
        fpsplayer *&slot = client.players[cn];
        printconsole("player %s disconnected", slot->name);
        // The copied geometry is freed and the weapons drop their references while the record
        // still exists; both need it before the delete.
        freecopybuffer(slot->editbuffer.buffer);
        client.weapons.forgetowner(slot);
        delete slot;
        slot = nullptr;
        clearbodycache();
        if(cn == cc.currentmaster) cc.currentmaster = -1;
    }
    // d may have been the deleted record, so it is cleared whichever client left. A player message
    // needs a new position or statistics message before it.
    d = nullptr;
    return true;
}

bool packetreader::died()
{
    int actor = i(), amount = i(), gibs = i();
    if(cut() || !d) return false;
    died(actor, amount, gibs);
    return true;
}

bool packetreader::damage()
{
    int target = i(), amount = i(), life = i();
    vec3 push;
    push.x = float(i());
    push.y = float(i());
    push.z = float(i());
    if(cut() || !d) return false;
    damage(target, amount, life, push);
    return true;
}

bool packetreader::shot()
{
    int gun = i();
    vec3 from, to;
    from.x = i() / 16.0f;
    from.y = i() / 16.0f;
    from.z = i() / 16.0f;
    to.x = i() / 16.0f;
    to.y = i() / 16.0f;
    to.z = i() / 16.0f;
    if(cut() || !d) return false;
    shot(gun, from, to);
    return true;
}

bool packetreader::frags()
{
    int frags = i();
    if(cut() || !d) return false;
    d->frags = frags;
    fixedstring particle;
    formatfixed(particle, "@%d", frags);
    addtextparticle(headpoint(d), particle, 9, 2000);
    return true;
}

bool packetreader::mapchange()
{
    fixedstring name;
    text(name);
    int mode = i();
    if(cut()) return false;
    mapchange(name, mode);
    return true;
}

bool packetreader::itemspawn()
{
    int index = i();
    if(cut()) return false;
    growarray<worldentity *> &ents = client.ents.ents;
    // An index this map does not have is ignored and the packet goes on, since the fields are
    // already read.
    if(!ents.inrange(index)) return true;
    worldentity &e = *ents[index];
    e.gameflag = 1;
    vec3 at = e.position();
    emitsound(13, &at);
    if(e.type >= ENT_SHELLS && e.type <= ENT_QUAD) addtextparticle(at, itemtable[e.type - ENT_SHELLS].name, 9, 2000);
    return true;
}

bool packetreader::itempickup()
{
    int index = i();
    i();   // the respawn seconds: the server keeps the time
    if(cut() || !d) return false;
    growarray<worldentity *> &ents = client.ents.ents;
    if(!ents.inrange(index)) return true;
    worldentity &e = *ents[index];
    e.gameflag = 0;
    if(e.type >= ENT_SHELLS && e.type <= ENT_QUAD)
        addtextparticle(headpoint(d), itemtable[e.type - ENT_SHELLS].name, 15, 2000);
    // Mirrors the local bonus of itemgranted for another player, unless a description since the
    // last position already gave the limit.
    if(e.type == ENT_HEALTHBOOST && !infojustreceived) d->maxhealth = saturatedadd(d->maxhealth, 10);
    return true;
}

// For messages whose one value has no use here. It must still be read, or it would be taken for
// the next message's type.
bool packetreader::ignoredint()
{
    i();
    return !cut();
}

bool packetreader::pong()
{
    int echoed = i();
    if(cut()) return false;
    fpsplayer *me = client.player1;
    // The gap between the clock and the echoed time enters with a weight of one sixth: clock 5000,
    // echo 4940 and ping 30 give (60 + 150) / 6 = 35. The echo may be any int, so the sum is made
    // in 64 bits and then cut to int range.
    me->ping = saturatedadd(0, ((long long)client.gameclock - echoed + 5LL * me->ping) / 6);
    client.queuemessage(MSG_CLIENTPING, "i", me->ping);
    return true;
}

bool packetreader::clientping()
{
    int ping = i();
    if(cut() || !d) return false;
    d->ping = ping;
    return true;
}

bool packetreader::nextmode()
{
    int mode = i();
    if(cut()) return false;
    client.nextmode = mode;
    return true;
}

bool packetreader::timeleft()
{
    int minutes = i();
    if(cut()) return false;
    // Zero minutes means that the game is over; a negative count is read and ignored.
    if(minutes == 0) intermission();
    else if(minutes > 0) printconsole("\f2time remaining: %d minutes", minutes);
    return true;
}

bool packetreader::maprequest()
{
    i();
    if(cut()) return false;
    fixedstring aliasname, next;
    // For a map named arena the alias is nextmap_arena, or nextmap_capture_arena in capture mode.
    // If it is empty, the current map is asked for again.
    formatfixed(aliasname, "nextmap_%s%s", startmode == MODE_CAPTURE ? "capture_" : "", client.currentmapname());
    const char *value = aliasvalue(aliasname);
    copyfixed(next, value[0] ? value : client.currentmapname());
    cc.requestmap(next);
    return true;
}

bool packetreader::itemgranted()
{
    int index = i();
    if(cut()) return false;
    itemgranted(index);
    return true;
}

bool packetreader::servertext()
{
    fixedstring line;
    text(line);
    if(cut()) return false;
    printconsole("%s", line);
    return true;
}

bool packetreader::itemlist()
{
    // the whole list first: one cut short changes no item
    growarray<int> listed;
    for(;;)
    {
        int index = i();
        // The list is pairs of an index and a second value, ended by -1 in place of an index. The
        // test for the packet's end is what stops the loop when the -1 is missing.
        if(index == -1 || cut()) break;
        i();
        listed.add(index);
    }
    if(cut()) return false;
    // Applied just after a map change in the same packet; otherwise the list is read past and the
    // items keep their flags.
    if(!mapchanged) return true;
    growarray<worldentity *> &ents = client.ents.ents;
    cc.senditems = false;
    // Cleared first, so that items the server did not list count as absent.
    for(worldentity *e : ents) e->gameflag = 0;
    for(int index : listed)
        if(ents.inrange(index)) ents[index]->gameflag = 1;
    return true;
}

bool packetreader::playerstats()
{
    int number = i(), maxhealth = i(), frags = i();
    if(cut()) return false;
    cn = number;
    // This can make the local player the current one, which position does not look up.
    d = recordof(cn);
    if(!d) return false;
    d->maxhealth = maxhealth;
    d->frags = frags;
    return true;
}

bool packetreader::editentity()
{
    int index = i();
    vec3 p;
    p.x = i() / 16.0f;
    p.y = i() / 16.0f;
    p.z = i() / 16.0f;
    int etype = i(), a1 = i(), a2 = i(), a3 = i(), a4 = i();
    if(cut() || !d) return false;
    applyentityedit(index, p, etype, a1, a2, a3, a4);
    return true;
}

// One handler for the nine selection edits. They share the selection's fields and differ in how
// many operands follow. The operation passed on is the distance from MSG_EDITFACE, so these types
// must stay consecutive and in order.
bool packetreader::edit()
{
    int v[selectionints];
    for(int &x : v) x = i();
    int a = 0, b = 0, c = 0;
    // The number of reads for each type must match what is sent, since a missing or extra one
    // would shift the messages that follow. Flip, copy and paste carry no operands.
    switch(type)
    {
    case MSG_EDITFACE: case MSG_EDITTEX: case MSG_REPLACE: a = i(); b = i(); break;
    case MSG_EDITMAT: case MSG_ROTATE: a = i(); break;
    case MSG_EDITMOVE: a = i(); b = i(); c = i(); break;
    default: break;
    }
    if(cut() || !d) return false;
    selection sel;
    sel.origin = ivec3{v[0], v[1], v[2]};
    sel.size = ivec3{v[3], v[4], v[5]};
    sel.grid = v[6];
    sel.orient = v[7];
    sel.cx = v[8];
    sel.cxs = v[9];
    sel.cy = v[10];
    sel.cys = v[11];
    sel.corner = v[12];
    // No entity is part of a received selection; the field is not on the wire.
    sel.ent = -1;
    // an edit the world refuses is dropped; its fields are already read
    applyremoteedit(sel, type - MSG_EDITFACE, a, b, c, d->editbuffer.buffer);
    return true;
}

bool packetreader::nofields()
{
    return true;
}

bool packetreader::currentmaster()
{
    int master = i();
    if(cut()) return false;
    cc.currentmaster = master;
    return true;
}

bool packetreader::spectator()
{
    int who = i(), on = i();
    if(cut()) return false;
    fpsplayer *p;
    if(who == cc.clientnum)
    {
        p = client.player1;
        // Kept apart from the player's state, and set just when the message names this client.
        cc.spectator = on != 0;
    }
    else
    {
        p = client.playerbyclientnum(who);
        if(!p) return false;
    }
    if(on)
    {
        if(editactive) edittoggle();
        p->state = LIFE_SPECTATOR;
    }
    else if(p->state == LIFE_SPECTATOR) p->state = LIFE_ALIVE;
    return true;
}

bool packetreader::setteam()
{
    int who = i();
    fixedstring team;
    cleantext(team, 4, false);
    if(cut()) return false;
    fpsplayer *p = recordof(who);
    if(!p) return false;
    copyfixed(p->team, team);
    return true;
}

// The base list is read past and not used: groups of three values, ended by -1 in place of a first
// value.
bool packetreader::bases()
{
    for(;;)
    {
        int x = i();
        if(x == -1 || cut()) break;
        i();
        i();
    }
    return !cut();
}

bool packetreader::baseinfo()
{
    int index = i();
    fixedstring owner, enemy;
    text(owner);
    text(enemy);
    int converted = i();
    if(cut()) return false;
    baseinfo(index, owner, enemy, converted);
    return true;
}

bool packetreader::scoreofteam()
{
    fixedstring team;
    text(team);
    int score = i();
    if(cut()) return false;
    // The fields are read before this test, so outside capture mode the message is skipped cleanly
    // and the packet goes on.
    if(startmode != MODE_CAPTURE) return true;
    for(teamscore &t : client.capture.scores)
        if(!strcmp(t.team, team))
        {
            t.score = score;
            return true;
        }
    // a server naming ever new teams would grow the list without end
    if(client.capture.scores.length() >= maxteamscores) return true;
    teamscore &t = client.capture.scores.add();
    copyfixed(t.team, team);
    t.score = score;
    return true;
}

bool packetreader::repammo()
{
    int target = i(), g1 = i(), g2 = i();
    if(cut() || !d) return false;
    // The message names the receiver, while d is the player who gave the ammunition; for other
    // receivers nothing happens here.
    if(startmode == MODE_CAPTURE && target == cc.clientnum)
    {
        client.capture.replenishammo(g1, g2);
        printconsole("\f2%s replenished your ammo", d->name);
    }
    return true;
}

bool packetreader::announce()
{
    int item = i();
    if(cut()) return false;
    if(item == ENT_QUAD)
    {
        emitsound(58);
        printconsole("\f2quad damage will spawn in 10 seconds!");
    }
    else if(item == ENT_HEALTHBOOST)
    {
        emitsound(56);
        printconsole("\f2+10 health will spawn in 10 seconds!");
    }
    return true;
}
