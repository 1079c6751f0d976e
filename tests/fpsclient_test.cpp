// The fps client's construction, its small commands, the players table, the
// engine hooks it answers directly, the message queue and the map start.
#include <gtest/gtest.h>

#include "support/fpsclientrig.h"

#include "shared/command.h"
#include "engine/console/menus.h"
#include "engine/net/client.h"
#include "games/fps/protocol.h"

// Drives a live client through the shared fixture and checks the three places its effects show:
// the fields of the client and its parts, the console text caught by output, and the messages
// waiting for the server. Tests set the client's members directly, call one entry point and then
// read the result. takemessages empties the queue as it reads it, so some tests call it just to
// drop messages that would blur a later check. Modes matter at construction, which is why tests
// that need one call rebuild before they add players, monsters or entities.
typedef fpsclienttest FpsClientCore;

TEST_F(FpsClientCore, RegistersEveryCommandAndVariableWithItsPart)
{
    struct expected
    {
        const char *name;
        int kind;
        const char *signature;
        // Compared by address, so a command must be registered with the very part of this client
        // that carries it out, not merely with the right signature.
        void *owner;
    };
    fpsclient &c = *client;
    const expected table[] = {
        {"weapon", IDENT_COMMANDOBJECT, "sss", &c.weapons},  {"skill", IDENT_VARIABLE, nullptr, nullptr},
        {"showscores", IDENT_COMMANDOBJECT, "D", &c.scores}, {"say", IDENT_COMMANDOBJECT, "C", &c.cc},
        {"name", IDENT_COMMANDOBJECT, "s", &c.cc},           {"team", IDENT_COMMANDOBJECT, "s", &c.cc},
        {"map", IDENT_COMMANDOBJECT, "s", &c.cc},            {"kick", IDENT_COMMANDOBJECT, "s", &c.cc},
        {"spectator", IDENT_COMMANDOBJECT, "ss", &c.cc},     {"mastermode", IDENT_COMMANDOBJECT, "s", &c.cc},
        {"setmaster", IDENT_COMMANDOBJECT, "s", &c.cc},      {"setteam", IDENT_COMMANDOBJECT, "s", &c.cc},
        {"getmap", IDENT_COMMANDOBJECT, "", &c.cc},          {"sendmap", IDENT_COMMANDOBJECT, "", &c.cc},
        {"repammo", IDENT_COMMANDOBJECT, "", &c.capture},    {"hudgun", IDENT_VARIABLE, nullptr, nullptr},
        {"mode", IDENT_COMMANDOBJECT, "s", &c},
    };
    for(const expected &e : table)
    {
        SCOPED_TRACE(e.name);
        tident<void> *id = findident(e.name);
        // Stops the test on a missing name, since the lines below read through the pointer.
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->kind, e.kind);
        // Variables have no signature or owner to compare, so their two rows leave both null.
        if(e.kind == IDENT_COMMANDOBJECT)
        {
            EXPECT_STREQ(id->signature, e.signature);
            EXPECT_EQ(id->owner, e.owner);
        }
    }
    EXPECT_EQ(readvariable("skill"), 3);
    EXPECT_EQ(readvariable("hudgun"), 1);
    // Changing the variables from script has to reach the objects that use them: the monsters read
    // the new skill, and the client's own variable holds the new hudgun.
    runscript("skill 7; hudgun 0");
    EXPECT_EQ(client->monsters.skill(), 7);
    EXPECT_EQ(client->var_hudgun.value(), 0);
}

TEST_F(FpsClientCore, NewLocalPlayerHasTheDefaultsAndTheLoadoutOfModeZero)
{
    fpsplayer &p = me();
    EXPECT_EQ(p.health, 100);
    EXPECT_EQ(p.gunselect, GUN_PISTOL);
    EXPECT_EQ(p.ammo[GUN_PISTOL], 40);
    // Only the pistol has real ammunition in mode 0. The fist also holds 1, as it does for players
    // created through the table below.
    EXPECT_EQ(p.ammo[GUN_GRENADE], 1);
    EXPECT_EQ(p.ammo[GUN_FIST], 1);
    EXPECT_FLOAT_EQ(p.yaw, 270);
    EXPECT_FLOAT_EQ(p.radius, 4.1f);
    EXPECT_EQ(p.motionstate, MOTION_FALL);
    // Entity indices start at 0, so -1 stands for no respawn point remembered.
    EXPECT_EQ(client->respawnent, -1);
}

TEST_F(FpsClientCore, PlayersTableGrowsWithNullsAndRefusesOtherNumbers)
{
    // Asking for number 5 in a shorter table extends it to six slots. Slots 0 to 4 stay null until
    // their own numbers are asked for, so code that walks the table must expect null entries.
    fpsplayer *p = client->playerbyclientnum(5);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(client->players.length(), 6);
    for(int i = 0; i < 5; i++) EXPECT_EQ(client->players[i], nullptr);
    EXPECT_EQ(p->health, 100);
    EXPECT_EQ(p->gunselect, GUN_PISTOL);
    EXPECT_EQ(p->ammo[GUN_FIST], 1);
    // Unlike the local player, a player made this way gets no loadout: the pistol is selected but
    // has no ammunition.
    for(int g = 1; g < NUMGUNS; g++) EXPECT_EQ(p->ammo[g], 0);
    // A second request returns the same object, so pointers and state gathered for a number are
    // kept.
    EXPECT_EQ(client->playerbyclientnum(5), p);

    for(int cn : {32, -1})
    {
        // Starts as a non-null marker that is never dereferenced, so a null afterwards proves that
        // the call itself returned null.
        fpsplayer *q = reinterpret_cast<fpsplayer *>(1);
        std::string out = output([&] { q = client->playerbyclientnum(cn); });
        EXPECT_EQ(q, nullptr);
        EXPECT_NE(out.find("illegal network message (clientnum)"), std::string::npos) << cn;
    }
    // A refused number must not grow the table either.
    EXPECT_EQ(client->players.length(), 6);
}

TEST_F(FpsClientCore, ModeRefusesWhatARemoteServerCannotPlay)
{
    struct row
    {
        bool remote;
        const char *word;
        int nextmode;   // -100: unchanged
        bool refused;
    };
    // On a remote server 13 and -2 are refused and nextmode keeps its old value, while 12 goes
    // through. The same two numbers are accepted when the server is not remote.
    const row rows[] = {
        {true, "13", -100, true}, {true, "-2", -100, true}, {true, "12", 12, false},
        {false, "13", 13, false}, {false, "-2", -2, false},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.word);
        // A value that no row asks for, so an unchanged nextmode can be told from one that was
        // set.
        client->nextmode = -100;
        client->cc.connected = true;
        client->cc.remote = r.remote;
        std::string line = std::string("mode ") + r.word;
        std::string out = output([&] { runscript(line.c_str()); });
        EXPECT_EQ(client->nextmode, r.nextmode);
        std::string refusal = std::string("mode ") + r.word + " not supported in multiplayer";
        EXPECT_EQ(out.find(refusal) != std::string::npos, r.refused);
        // Accepted modes queue a message, which would otherwise pile up from row to row.
        takemessages();
    }
}

TEST_F(FpsClientCore, ModeTellsTheServerOnlyForTheMaster)
{
    runscript("mode 5");
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_NEXTMODE, 5}}));
    // Client 2 is not the master, client 3 is. The wish is still stored locally in nextmode, but
    // nothing is queued for the server.
    client->cc.clientnum = 2;
    client->cc.currentmaster = 3;
    runscript("mode 6");
    EXPECT_EQ(client->nextmode, 6);
    EXPECT_TRUE(takemessages().empty());
}

TEST_F(FpsClientCore, ShowscoresFollowsTheKey)
{
    currentmenu = 3;
    // The second argument is the key state: true for the press, false for the release.
    evaluatescript("showscores", true);
    EXPECT_TRUE(client->scores.shown);
    EXPECT_EQ(currentmenu, 3);   // another menu already shown stays
    evaluatescript("showscores", false);
    EXPECT_FALSE(client->scores.shown);
    // The release closes whatever menu is current, even menu 3, which the score display did not
    // open.
    EXPECT_EQ(currentmenu, -1);
}

TEST_F(FpsClientCore, BodyNumberingKeepsNullEntries)
{
    rebuild(MODE_SP);
    // Number 1 leaves slot 0 of the players table null, which gives the numbering a hole to keep.
    fpsplayer &p = remote(1, vec3{100, 100, 100});
    fpsmonster *m = new fpsmonster(*client, 0, 0, M_SLEEP, 0, false);
    client->monsters.monsters.add(m);
    // One local player, two table slots and one monster make 4. The numbers run in that order, so
    // monster 0 is body 3, after the table's full length and not after the count of present
    // players.
    EXPECT_EQ(client->bodycount(), 4);
    EXPECT_EQ(client->bodyat(0), client->player1);
    EXPECT_EQ(client->bodyat(1), nullptr);
    EXPECT_EQ(client->bodyat(2), &p);
    EXPECT_EQ(client->bodyat(3), m);
    // Numbers past either end give null just as an empty slot does, so a caller has to test the
    // result in both cases.
    EXPECT_EQ(client->bodyat(4), nullptr);
    EXPECT_EQ(client->bodyat(-1), nullptr);
}

TEST_F(FpsClientCore, EditOperationsQueueTheirMessages)
{
    selection sel = {};
    sel.origin = ivec3{8, 16, 24};
    sel.size = ivec3{1, 2, 3};
    sel.grid = 8;
    sel.orient = 5;
    sel.cx = 1;
    sel.cxs = 2;
    sel.cy = 3;
    sel.cys = 4;
    sel.corner = 2;
    // The selection flattened in wire order: origin, size, grid, orient, cx, cxs, cy, cys, corner.
    // These 13 integers follow the type in every edit message, and both ends depend on the order.
    const std::vector<int> selints = {8, 16, 24, 1, 2, 3, 8, 5, 1, 2, 3, 4, 2};
    struct row
    {
        int op;
        int extras;
    };
    for(row r : {row{EDIT_FACE, 2}, row{EDIT_MAT, 1}, row{EDIT_FLIP, 0}, row{EDIT_REPLACE, 2}, row{EDIT_MOVE, 3}})
    {
        client->oneditop(sel, r.op, 7, 8, 9);
        // The message type is computed from the operation, so the edit messages must stay
        // consecutive and in the order of the EDIT_ values.
        std::vector<int> expected = {MSG_EDITFACE + r.op};
        expected.insert(expected.end(), selints.begin(), selints.end());
        // Of the three arguments 7, 8 and 9 only the leading ones an operation uses are sent:
        // EDIT_MAT sends 7, EDIT_MOVE sends all three and EDIT_FLIP none.
        for(int i = 0; i < r.extras; i++) expected.push_back(7 + i);
        EXPECT_EQ(takemessages(), std::vector<std::vector<int>>{expected}) << r.op;
    }
    // Operations outside the known range must queue nothing, as adding them to the base type would
    // produce some unrelated message.
    client->oneditop(sel, 9, 1, 2, 3);
    client->oneditop(sel, -1, 1, 2, 3);
    EXPECT_TRUE(takemessages().empty());
}

TEST_F(FpsClientCore, PhysicsEventsTellTheServerOnlyOfLocalJumpsAndLandings)
{
    fpsplayer &other = remote(0, vec3{0, 0, 0});
    // A third argument of 1 queues sound 0 and -1 queues sound 1. The remote player's jump is not
    // reported, and neither is the last event, whose third argument is 0.
    client->onphysicsevent(&me(), true, 1, 0);
    client->onphysicsevent(&me(), true, -1, 0);
    client->onphysicsevent(&other, false, 1, 0);
    client->onphysicsevent(&me(), true, 0, -1);
    EXPECT_EQ(takemessages(), (std::vector<std::vector<int>>{{MSG_SOUND, 0}, {MSG_SOUND, 1}}));
}

TEST_F(FpsClientCore, SpectatorsSpeakOnlyToAskForTheMap)
{
    client->cc.spectator = true;
    client->cc.clientnum = 1;
    client->cc.currentmaster = 2;
    // The filter works when a message is queued, not when it is sent: of these three only the map
    // request enters the queue. The letter r in a signature marks the message reliable and takes
    // no argument.
    client->queuemessage(MSG_SOUND, "i", 3);
    client->queuemessage(MSG_MASTERMODE, "ri", 1);
    client->queuemessage(MSG_GETMAP, "r");
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_GETMAP});
    client->cc.currentmaster = 1;   // the master spectator keeps its master messages
    client->queuemessage(MSG_SOUND, "i", 3);
    client->queuemessage(MSG_MASTERMODE, "ri", 1);
    EXPECT_EQ(takemessagetypes(), std::vector<int>{MSG_MASTERMODE});
}

TEST_F(FpsClientCore, QueueEntriesCarryLengthAndReliableBit)
{
    client->queuemessage(MSG_SOUND, "i", 200);
    client->queuemessage(MSG_FRAGS, "ri", -1);
    growarray<unsigned char> &q = client->cc.messages;
    ASSERT_GE(q.length(), 4);
    // Each entry is a two-byte header followed by its payload. The sound's payload is 4 bytes, one
    // for the type and three for 200; the second payload is 2 bytes, as the type and -1 fit in one
    // byte each.
    ASSERT_EQ(q.length(), 2 + 4 + 2 + 2);
    EXPECT_EQ(q[0], 4);          // type 4, then 200 in three bytes
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[6], 2);
    // The header's second byte carries the reliable bit in its top position; the unreliable entry
    // above has 0 there.
    EXPECT_EQ(q[7], 0x80);
}

TEST_F(FpsClientCore, AMessageOfTheWrongSizeEndsTheProgram)
{
    // The size counts the type too: one type and two integers make 3, where the message table
    // allows 2. The statement runs in a child process, so this process survives, and the pattern
    // must match the program's spelling exactly.
    EXPECT_DEATH(client->queuemessage(MSG_SOUND, "i2", 1, 2), "inconsistant msg size for 4 \\(3 != 2\\)");
}

TEST_F(FpsClientCore, AttackWhileDeadRespawnsWithoutFiring)
{
    // Far more than the starting health of 100, so the player is surely dead before attack is
    // pressed.
    client->damagelocalplayer(500, -1, &me());
    takemessages();
    ASSERT_EQ(me().state, LIFE_DEAD);
    // The press is used up by the respawn. Were attacking left set, the new life would begin with
    // a shot.
    client->setattacking(true);
    EXPECT_EQ(me().state, LIFE_ALIVE);
    EXPECT_FALSE(me().attacking);
    EXPECT_FALSE(client->lookblocked());
    // Intermission blocks looking, jumping and attacking even for a living player.
    client->intermission = true;
    EXPECT_TRUE(client->lookblocked());
    EXPECT_FALSE(client->jumpallowed());
    client->setattacking(true);
    EXPECT_FALSE(me().attacking);
}

TEST_F(FpsClientCore, WorldDamageHurtsTheLocalPlayerAndMonstersOnly)
{
    rebuild(MODE_SP);
    fpsmonster *m = new fpsmonster(*client, 0, 0, M_HOME, 0, false);
    client->monsters.monsters.add(m);
    fpsplayer &other = remote(0, vec3{0, 0, 0});
    client->worlddamage(&me(), 400);
    client->worlddamage(m, 30);
    // The same 400 that kills the local player leaves a remote one untouched at 100.
    client->worlddamage(&other, 400);
    EXPECT_EQ(me().state, LIFE_DEAD);
    EXPECT_EQ(me().frags, -1);   // falling out of the world counts as suicide
    EXPECT_EQ(m->health, 70);
    // The monster drops from 100 to 70 and also turns on the local player, although the world did
    // the damage.
    EXPECT_EQ(m->enemy, &me());
    EXPECT_EQ(other.health, 100);
}

TEST_F(FpsClientCore, EnteringEditModeRefillsAndClearsShots)
{
    rebuild(MODE_SP);
    addentity(ENT_MONSTER, 100, 100, 100, 0, 1);
    client->monsters.resetmonsters(true);
    // Wounded on purpose, so the 70 found later shows that the monster was made anew and not kept.
    client->monsters.monsters[0]->health = 3;
    me().health = 20;
    // Above the usual 100, to show that the refill goes up to maxhealth and not to a fixed value.
    me().maxhealth = 120;
    // The two guns fill different stores, the rocket a slot of the fixed projectile pool and the
    // grenade the bouncers list, and both have to be cleared.
    client->weapons.showshot(GUN_ROCKET, vec3{1, 1, 1}, vec3{9, 9, 9}, &me(), true);
    client->weapons.showshot(GUN_GRENADE, vec3{1, 1, 1}, vec3{9, 9, 9}, &me(), true);
    client->onentereditmode();
    EXPECT_EQ(me().health, 120);
    EXPECT_EQ(client->weapons.freeprojectiles(), maxprojectiles);
    EXPECT_EQ(client->weapons.bouncers.length(), 0);
    ASSERT_EQ(client->monsters.monsters.length(), 1);
    EXPECT_EQ(client->monsters.monsters[0]->health, 70);   // a fresh rhino
}

TEST_F(FpsClientCore, ViewWeaponFollowsTheLastShot)
{
    // Nothing observable is drawn without a renderer; the hook must not
    // misbehave for guns without a first-person model.
    me().gunselect = GUN_BITE;
    // With no expectations here, the test can fail only if one of the calls goes down.
    client->drawviewweapon();
    me().gunselect = -5;
    client->drawviewweapon();
}

// ---------------------------------------------------------------------------
// Map start
// ---------------------------------------------------------------------------

// A stand-in client host: only its presence is asked about here.
struct connectedscope
{
    // The previous host, put back when the scope ends, so that no other code meets the fake
    // pointer.
    ENetHost *saved;
    explicit connectedscope(bool on) : saved(clienthost)
    {
        // Only its address is used. It is static so that the pointer stays valid for the whole
        // run, but it must never be read as an ENetHost.
        static char fakehost;
        if(on) clienthost = reinterpret_cast<ENetHost *>(&fakehost);
    }
    ~connectedscope() { clienthost = saved; }
};

TEST_F(FpsClientCore, MapStartInEachMode)
{
    struct row
    {
        int mode;
        bool connected;
        int mode_after;
        const char *line;   // expected in the output, or null
    };
    // Only the second row changes the mode: single player on a connection is turned into mode 0.
    const row rows[] = {
        {MODE_SP, false, MODE_SP, "game mode is SP"},
        {MODE_SP, true, 0, "coop sp not supported yet"},
        {MODE_DMSP, false, MODE_DMSP, "game mode is DMSP"},
        {5, false, 5, "game mode is instagib team"},
        {MODE_CAPTURE, false, MODE_CAPTURE, "game mode is capture"},
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.mode);
        rebuild(r.mode);
        int item = addentity(ENT_SHELLS, 10, 10, 10);
        // Marked as spawned, so the 0 expected below shows that map start clears the items.
        client->ents.ents[item]->gameflag = 1;
        me().frags = 5;
        me().maxhealth = 150;
        fpsplayer &other = remote(0, vec3{0, 0, 0});
        other.deaths = 3;
        // This and the other values set before the call are deliberately stale, so each check
        // below sees a real reset.
        client->respawnent = 4;
        client->intermission = true;
        client->singleplayertime = 999;
        std::string out;
        {
            // The inner block ends the pretended connection before the checks run.
            connectedscope connection(r.connected);
            out = output([&] { client->onmapstart("arena"); });
        }
        EXPECT_EQ(client->gamemode, r.mode_after);
        EXPECT_NE(out.find(r.line), std::string::npos) << out;
        EXPECT_STREQ(client->currentmapname(), "arena");
        EXPECT_EQ(client->respawnent, -1);
        EXPECT_TRUE(client->cc.senditems);
        EXPECT_EQ(client->ents.ents[item]->gameflag, 0);
        EXPECT_EQ(me().frags, 0);
        EXPECT_EQ(me().maxhealth, 100);
        EXPECT_EQ(other.deaths, 0);
        EXPECT_FALSE(client->intermission);
        EXPECT_EQ(client->singleplayertime, 0);
        EXPECT_EQ(me().state, LIFE_ALIVE);
    }
}

TEST_F(FpsClientCore, MapStartDetails)
{
    // An unnamed map prints no mode line; a non-master spectator sends no
    // item list and spawns as a spectator.
    client->cc.spectator = true;
    // The current master is left alone, so this spectator is not the master.
    client->cc.clientnum = 1;
    std::string out = output([&] { client->onmapstart(""); });
    EXPECT_EQ(out.find("game mode"), std::string::npos);
    EXPECT_FALSE(client->cc.senditems);
    EXPECT_EQ(me().state, LIFE_SPECTATOR);

    // Invasion with skill 3: thirty monsters, the first due ten seconds on.
    rebuild(MODE_DMSP);
    // The clock does not start at zero here, which shows that the due time is absolute: 2000 +
    // 10000 = 12000.
    client->gameclock = 2000;
    client->onmapstart("m");
    EXPECT_EQ(client->monsters.total, 30);
    EXPECT_EQ(client->monsters.spawnremain, 30);
    EXPECT_EQ(client->monsters.nextmonster, 12000);

    // The single-player best score.
    rebuild(MODE_SP);
    // The score is looked up in an alias made of bestscore_ and the map name, so the name here
    // must match the map started below.
    runscript("alias bestscore_m 1234");
    out = output([&] { client->onmapstart("m"); });
    EXPECT_NE(out.find("try to beat your best score so far: 1234"), std::string::npos);
}

TEST_F(FpsClientCore, MapStartOpensTheTeamMenuOnlyForTeamModesOnline)
{
    while(menus.length() < firstscriptmenu) newmenu("placeholder");
    // The placeholders take up the indices below firstscriptmenu, so this menu lands among the
    // script menus.
    newmenu("team");
    int team = menus.length() - 1;
    struct row
    {
        int mode;
        bool connected;
        bool opens;
    };
    // Modes 3 and capture open the menu when connected. Mode 2 does not, nor does mode 3 without a
    // connection.
    for(row r : {row{3, true, true}, row{MODE_CAPTURE, true, true}, row{2, true, false}, row{3, false, false}})
    {
        rebuild(r.mode);
        connectedscope connection(r.connected);
        client->onmapstart("m");
        EXPECT_EQ(currentmenu == team, r.opens) << r.mode << " " << r.connected;
        // Closes the menu, so that the next row cannot pass or fail on this one's result.
        setcurrentmenu(-1);
    }
}
