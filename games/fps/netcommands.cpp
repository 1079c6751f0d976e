// The fps client's network commands (chat, name and team, map votes, the
// master's controls) and the map transfer of cooperative editing: sending
// the edited map to the server and loading a map that arrives on the file
// channel, checked before the world is touched.
#include <cstdio>
#include <cstdlib>

#include "shared/console.h"
#include "engine/net/server.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

// Turns console commands into queued network messages or changed player fields, and moves whole
// maps to and from the server. Each command is a small object owned by the clientcom that
// registers it; its run goes back to that owner for the state it needs. Commands aimed at a player
// first turn a word into a client number, and most are silent unless the client is remote. A map
// goes either way through a temporary file named after the game clock, which must pass
// checkmapfile before it is sent or loaded and is removed afterwards.
enum { maxsentmap = 1 << 20 };

// The client number a word names: the number itself (inside the players
// table), else the first body of that name; -1 when none.
static int lookupplayer(fpsclient &client, const char *word)
{
    // A word without leading digits parses as 0, so the number counts only if printing it gives
    // the same word back: "3" is client 3, while "3x" and "03" also parse as 3 but are looked up
    // as names.
    int n = int(strtol(word, nullptr, 10));
    if(n < 0 || n >= client.players.length()) return -1;
    fixedstring digits;
    formatfixed(digits, "%d", n);
    if(word[0] && !strcmp(word, digits)) return n;
    // The local player is compared before the table, so on equal names the own number wins. Names
    // must match exactly, case included.
    if(!strcmp(client.player1->name, word)) return client.cc.clientnum;
    for(int i = 0; i < client.players.length(); i++)
        if(client.players[i] && !strcmp(client.players[i]->name, word)) return i;
    return -1;
}

static const char *word(const identargs &args, int i)
{
    // A missing or null word becomes an empty string, so the commands can test the first character
    // without checking numwords.
    return i < args.numwords && args.words[i] ? args.words[i] : "";
}

// Both numbers start at -1, which no client has, so nobody is master and the own number is unknown
// at first.
fpsclient::clientcom::clientcom(fpsclient &owner)
    : client(owner), connected(false), remote(false), clientnum(-1), currentmaster(-1), spectator(false),
      player(owner.player1)
{
    struct cmd_say : tident<clientcom>
    {
        void run(const identargs &args) override { ownerobject()->sendchat(args.text ? args.text : ""); }
    };
    struct cmd_name : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            // Without a word the name stays as it is. After a change, clearing clientinfosent
            // marks the client info as not yet sent with the new text.
            if(!word(args, 0)[0]) return;
            cleanplayertext(cc->player->name, word(args, 0), 15, false);
            cc->clientinfosent = false;
        }
    };
    struct cmd_team : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            if(!word(args, 0)[0]) return;
            cleanplayertext(cc->player->team, word(args, 0), 4, false);
            cc->clientinfosent = false;
        }
    };
    struct cmd_map : tident<clientcom>
    {
        void run(const identargs &args) override { ownerobject()->requestmap(word(args, 0)); }
    };
    struct cmd_kick : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            if(!cc->remote) return;
            int n = lookupplayer(cc->client, word(args, 0));
            // An unknown player gives -1 and sends nothing, and the own number is refused.
            if(n >= 0 && n != cc->clientnum) cc->client.queuemessage(MSG_KICK, "ri", n);
        }
    };
    struct cmd_spectator : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            if(!cc->remote) return;
            const char *who = word(args, 1);
            // The second word is optional: "spectator 1" is about the client itself, "spectator 1
            // bob" about bob. A number of -1, from a failed lookup or an unset own number, sends
            // nothing.
            int n = who[0] ? lookupplayer(cc->client, who) : cc->clientnum;
            if(n >= 0) cc->client.queuemessage(MSG_SPECTATOR, "rii", n, scriptinteger(word(args, 0)));
        }
    };
    struct cmd_mastermode : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            if(cc->remote) cc->client.queuemessage(MSG_MASTERMODE, "ri", scriptinteger(word(args, 0)));
        }
    };
    // The password travels only inside the message: it is never printed.
    struct cmd_setmaster : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            const char *w = word(args, 0);
            if(!cc->remote || !w[0]) return;
            // A single digit is the claim value itself, sent with an empty password: "0" releases,
            // "1" claims. Any other word, even "42", is sent as the password of a claim, so one
            // digit is never read as a password.
            if(w[0] >= '0' && w[0] <= '9' && !w[1]) cc->client.queuemessage(MSG_SETMASTER, "ris", w[0] - '0', "");
            else cc->client.queuemessage(MSG_SETMASTER, "ris", 1, w);
        }
    };
    struct cmd_setteam : tident<clientcom>
    {
        void run(const identargs &args) override
        {
            clientcom *cc = ownerobject();
            if(!cc->remote) return;
            int n = lookupplayer(cc->client, word(args, 0));
            if(n >= 0 && n != cc->clientnum) cc->client.queuemessage(MSG_SETTEAM, "ris", n, word(args, 1));
        }
    };
    struct cmd_getmap : tident<clientcom>
    {
        void run(const identargs &) override
        {
            clientcom *cc = ownerobject();
            if(cc->client.gamemode != MODE_COOPEDIT)
            {
                printconsole("\"getmap\" only works in coopedit mode");
                return;
            }
            printconsole("getting map...");
            cc->client.queuemessage(MSG_GETMAP, "r");
        }
    };
    struct cmd_sendmap : tident<clientcom>
    {
        void run(const identargs &) override { ownerobject()->sendmap(); }
    };
    // The "C" command reads its argument from args.text, the others from args.words, one "s" for
    // each word. The last argument is what ownerobject returns inside run.
    registerownedobject<cmd_say>("say", "C", this);
    registerownedobject<cmd_name>("name", "s", this);
    registerownedobject<cmd_team>("team", "s", this);
    registerownedobject<cmd_map>("map", "s", this);
    registerownedobject<cmd_kick>("kick", "s", this);
    registerownedobject<cmd_spectator>("spectator", "ss", this);
    registerownedobject<cmd_mastermode>("mastermode", "s", this);
    registerownedobject<cmd_setmaster>("setmaster", "s", this);
    registerownedobject<cmd_setteam>("setteam", "s", this);
    registerownedobject<cmd_getmap>("getmap", "", this);
    registerownedobject<cmd_sendmap>("sendmap", "", this);
}

void fpsclient::clientcom::sendmap()
{
    if(client.gamemode != MODE_COOPEDIT || nonmasterspectator())
    {
        printconsole("\"sendmap\" only works in coopedit mode");
        return;
    }
    printconsole("sending map...");
    fixedstring name, path;
    // writemapfile gets the bare name and fopen the full path built from it, so both must lead to
    // the same file.
    formatfixed(name, "sendmap_%d", client.gameclock);
    writemapfile(name, true);
    formatfixed(path, "packages/base/%s.ogz", name);
    nativepath(path);
    FILE *file = fopen(path, "rb");
    if(file)
    {
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        const char *problem = nullptr;
        // The cheap size test comes first, so an oversized map is never parsed: 1048576 bytes
        // pass, 1048577 do not. A negative size means ftell failed. checkmapfile returns null for
        // a good map, otherwise the reason to print.
        if(size < 0 || size > maxsentmap) printconsole("map is too large");
        // nor what every receiver's checking read would refuse
        else if((problem = checkmapfile(path))) printconsole("\f3map not sent: %s", problem);
        else sendfiledata(-1, file);
        fclose(file);
    }
    // Removed only after fclose, since some platforms refuse to delete an open file; it also runs
    // when the file could not be opened.
    remove(path);
}

void fpsclient::clientcom::loadnamedmap(const char *name)
{
    if(remote) readnamedmapfile(name);
    else readmapfile(name);
}

void fpsclient::clientcom::receivemapfile(const unsigned char *data, int length)
{
    // A length of 0 passes here and is left to checkmapfile; a negative one must stop here because
    // it is cast to size_t below.
    if(client.gamemode != MODE_COOPEDIT || !data || length < 0) return;
    fixedstring previous, name, path;
    // Copied before loading, because readmapfile takes the earlier map name along with the
    // temporary one.
    copyfixed(previous, client.currentmapname());
    formatfixed(name, "getmap_%d", client.gameclock);
    formatfixed(path, "packages/base/%s.ogz", name);
    nativepath(path);
    FILE *file = fopen(path, "wb");
    if(!file) return;
    printconsole("received map");
    bool written = fwrite(data, 1, size_t(length), file) == size_t(length);
    // Buffered bytes may reach the disk only on closing, so a failing fclose counts as a failed
    // write just like a short fwrite.
    if(fclose(file) != 0) written = false;
    // a peer's bytes never reach the map reader unchecked: a map it would
    // refuse (or that would end the process) leaves the world as it was
    const char *problem = written ? checkmapfile(path) : "could not write map";
    if(problem) printconsole("\f3received map not loaded: %s", problem);
    else readmapfile(name, previous);
    remove(path);
}
