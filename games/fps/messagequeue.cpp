// The fps client's queue of messages for the server and the packet builder
// that drains it. Each queue entry is a two-byte header (length low 8 bits;
// length bits 8-14 with bit 7 marking a reliable message) followed by the
// encoded message. Also the small connection hooks: connect, disconnect, the
// edit-mode check, chat, map votes and the config.cfg lines.
#include <cstdarg>

#include "shared/console.h"
#include "engine/world/physics.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

static unsigned char queuemessagebuffer[maxpacketsize];

void fpsclient::queuemessage(int type, const char *format, ...)
{
    // A spectator speaks only to ask for the map, and the master spectator
    // also with its master messages.
    if(cc.spectator && type != MSG_GETMAP && (cc.clientnum != cc.currentmaster || type < MSG_GETMAP)) return;

    wirewriter w(queuemessagebuffer, sizeof(queuemessagebuffer));
    packint(w, type);
    int ints = 1, texts = 0;
    bool reliable = false;
    va_list args;
    va_start(args, format);
    for(const char *f = format; *f; f++)
    {
        switch(*f)
        {
        case 'r': reliable = true; break;
        case 'i':
        {
            int n = 1;
            if(f[1] >= '1' && f[1] <= '9') n = *++f - '0';
            for(int i = 0; i < n; i++) packint(w, va_arg(args, int));
            ints += n;
            break;
        }
        case 's':
            // whole: receivers cut a text after cleaning it, and the size
            // check below keeps the message within a packet
            packstring(va_arg(args, const char *), w);
            texts++;
            break;
        default: break;
        }
    }
    va_end(args);

    int size = texts ? 0 : ints;
    int expected = msgsize(type);
    if(size != expected)
    {
        fixedstring text;
        formatfixed(text, "inconsistant msg size for %d (%d != %d)", type, size, expected);
        fatalerror(text, "");
    }
    if(w.overflowed || w.length > maxqueuedmessage)
    {
        printconsole("\f3message %d too large, not sent", type);
        return;
    }
    cc.messages.add(static_cast<unsigned char>(w.length & 0xFF));
    cc.messages.add(static_cast<unsigned char>(((w.length >> 8) & 0x7F) | (reliable ? 0x80 : 0)));
    for(int i = 0; i < w.length; i++) cc.messages.add(queuemessagebuffer[i]);
}

void fpsclient::clientcom::buildpacket(wirewriter &p, bool &reliable, physbody *body)
{
    int start = p.length;
    if(mapvote[0])
    {
        reliable = true;
        packint(p, MSG_MAPCHANGE);
        packstring(mapvote, p);
        mapvote[0] = '\0';
        packint(p, client.nextmode);
        return;
    }
    fpsplayer *d = body ? static_cast<fpsplayer *>(body) : player;
    if(!spectator || !clientinfosent || messages.length())
    {
        packint(p, MSG_POSITION);
        packint(p, clientnum);
        packuint(p, truncint(d->position.x * 16));
        packuint(p, truncint(d->position.y * 16));
        packuint(p, truncint(d->position.z * 16));
        packuint(p, truncint(d->yaw));
        packint(p, truncint(d->pitch));
        packint(p, truncint(d->roll));
        packint(p, truncint(d->velocity.x));
        packint(p, truncint(d->velocity.y));
        packint(p, truncint(d->velocity.z));
        bool falling = d->gravity.x != 0 || d->gravity.y != 0 || d->gravity.z != 0;
        packint(p, d->motionstate | (falling ? POSITION_FALLING : 0));
        if(falling)
        {
            packint(p, truncint(d->gravity.x));
            packint(p, truncint(d->gravity.y));
            packint(p, truncint(d->gravity.z));
        }
        int state = editactive ? int(LIFE_EDITING) : int(d->state);
        packint(p, ((d->move & 3) << 2) | (d->strafe & 3) | (state << 4));
    }
    if(senditems)
    {
        reliable = true;
        packint(p, MSG_ITEMLIST);
        int mode = client.gamemode;
        if(mode < 4 || mode > 11)
        {
            growarray<worldentity *> &list = client.ents.ents;
            for(int i = 0; i < list.length(); i++)
            {
                worldentity &e = *list[i];
                if(e.type < ENT_SHELLS || e.type > ENT_QUAD) continue;
                packint(p, i);
                packint(p, e.type);
                e.gameflag = mode < 0 || (e.type != ENT_HEALTHBOOST && e.type != ENT_QUAD);
            }
        }
        packint(p, -1);
        if(mode == MODE_CAPTURE)
        {
            packint(p, MSG_BASES);
            for(const clientbase &b : client.capture.bases)
            {
                packint(p, truncint(b.position.x * 16));
                packint(p, truncint(b.position.y * 16));
                packint(p, truncint(b.position.z * 16));
            }
            packint(p, -1);
        }
        senditems = false;
    }
    if(!clientinfosent)
    {
        clientinfosent = true;
        reliable = true;
        packint(p, MSG_CLIENTINFO);
        packstring(player->name, p);
        packstring(player->team, p);
        packint(p, player->lifesequence);
        packint(p, player->maxhealth);
        packint(p, player->frags);
    }
    // Whole messages only, as many as fit before the packet's usual size;
    // every queued message fits an empty packet, so none waits for ever.
    int taken = 0;
    while(taken + 2 <= messages.length())
    {
        int length = messages[taken] | ((messages[taken + 1] & 0x7F) << 8);
        if(taken + 2 + length > messages.length()) break;
        if(p.length - start + length > maxpacketsize) break;
        if(messages[taken + 1] & 0x80) reliable = true;
        p.put(messages.data() + taken + 2, length);
        taken += 2 + length;
    }
    if(taken)
    {
        int rest = messages.length() - taken;
        memmove(messages.data(), messages.data() + taken, rest);
        messages.shrink(rest);
    }
    if(maxpacketsize - (p.length - start) >= 10 && client.gameclock - lastping > 250)
    {
        packint(p, MSG_PING);
        packint(p, client.gameclock);
        lastping = client.gameclock;
    }
}

void fpsclient::clientcom::onconnect(bool isremote)
{
    connected = true;
    remote = isremote;
}

void fpsclient::clientcom::ondisconnect()
{
    clientnum = -1;
    connected = false;
    remote = false;
    player->lifesequence = 0;
    currentmaster = -1;
    clientinfosent = false;
    spectator = false;
    // what waits was meant for the connection that ended (or for none): sent
    // to the next server it would come before the client info of its first
    // packet, and a message that server refuses would drop them both
    messages.shrink(0);
    for(fpsplayer *&d : client.players)
    {
        if(!d) continue;
        client.weapons.forgetowner(d);
        delete d;
        d = nullptr;
    }
    clearbodycache();
}

bool fpsclient::clientcom::mayedittoggle()
{
    if(connected && remote && client.gamemode != MODE_COOPEDIT)
    {
        printconsole("editing in multiplayer requires coopedit mode (1)");
        return false;
    }
    return !spectator;
}

// A name or team as a config.cfg statement: quotes, CR and LF would end the
// quoted word early and let the rest run as script, so they are left out.
static void writequoted(FILE *file, const char *command, const char *text)
{
    fputs(command, file);
    fputs(" \"", file);
    for(const char *c = text; *c; c++)
        if(*c != '"' && *c != '\r' && *c != '\n') fputc(*c, file);
    fputs("\"\n", file);
}

void fpsclient::clientcom::writeplayercfg(FILE *file)
{
    if(!file) return;
    writequoted(file, "name", player->name);
    writequoted(file, "team", player->team);
}

void fpsclient::clientcom::sendchat(const char *text)
{
    printconsole("%s:\f0 %s", player->name, text);
    client.queuemessage(MSG_CHAT, "rs", text);
}

void fpsclient::clientcom::requestmap(const char *name)
{
    if(nonmasterspectator()) return;
    copyfixed(mapvote, name);
}
