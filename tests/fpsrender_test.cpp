// World drawing of the fps client through a recording output: which models
// are drawn, where, in which animation, and the labels over them.
#include "support/fpsclientrig.h"

#include "games/fps/protocol.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The tests here set up players, monsters, entities, projectiles and bases by hand, run one
// drawing pass and compare what it asked for. A recorder takes the place of the engine's output
// and appends each call to a list, so an index in a check is also a check of the drawing order.
// The fixture's draw() empties those lists first, so results must be read before the next pass.
// The last test leaves the recorder out and calls the engine's own label output, looking at the
// particle it makes.
struct drawncharacter
{
    // Not owned; kept as a pointer so that a check can tell by address which body was drawn.
    physbody *body;
    std::string model, weapon;
    bool attacking;
    float minlight;
};
struct drawnmodel
{
    std::string name;
    int anim;
    vec3 at;
    float yaw, pitch;
    int cull;
    vec3 colour;
};
struct drawnlabel
{
    vec3 at;
    std::string text;
    int type;
};

struct recorder : fpsdrawoutput
{
    std::vector<drawncharacter> characters;
    std::vector<drawnmodel> models;
    std::vector<drawnlabel> labels;
    void character(animbody *body, const char *model, const char *weapon, bool attacking, int, int,
                   float minlight) override
    {
        // A body without a weapon model comes in with a null pointer, which std::string cannot be
        // built from, so it is stored as "".
        characters.push_back({body, model, weapon ? weapon : "", attacking, minlight});
    }
    void model(vec3 &colour, vec3 &, const char *name, int anim, float x, float y, float z, float yaw, float pitch,
               int cull) override
    {
        models.push_back({name, anim, vec3{x, y, z}, yaw, pitch, cull, colour});
    }
    void label(const vec3 &at, const char *text, int type) override { labels.push_back({at, text, type}); }
    // A fixed height instead of a loaded model's, so label heights can be worked out by hand: a
    // flag at z 5 gives 15 before the drawing code adds its own offset.
    void raisebymodel(vec3 &point, const char *) override { point.z += 10; }
};

struct FpsRenderTest : fpsclienttest
{
    recorder out;
    physbody camera;
    void SetUp() override
    {
        fpsclienttest::SetUp();
        // Needs the client, so it comes after the base SetUp().
        viewcamera = client->player1;   // first person: the local player is not drawn
    }
    void TearDown() override
    {
        // viewcamera is a global and may point at this fixture's own camera member, so it is
        // cleared before the fixture goes away.
        viewcamera = nullptr;
        fpsclienttest::TearDown();
    }
    void draw(int mode)
    {
        out = recorder();
        drawgamemodels(*client, mode, out);
    }
    std::vector<std::string> modelnames()
    {
        std::vector<std::string> names;
        for(const drawnmodel &m : out.models) names.push_back(m.name);
        return names;
    }
};

TEST_F(FpsRenderTest, PlayersWithTheirModelsWeaponsAndLabels)
{
    copyfixed(me().team, "red");
    fpsplayer &mate = remote(0, vec3{10, 20, 30}, "red");
    copyfixed(mate.name, "mate");
    mate.gunselect = GUN_ROCKET;
    fpsplayer &foe = remote(1, vec3{0, 0, 0}, "blue");
    copyfixed(foe.name, "foe");
    // The 30 above 100 is what the label shows, as "foe +30".
    foe.maxhealth = 130;
    foe.gunselect = GUN_FIST;
    remote(3, vec3{0, 0, 0}, "red").state = LIFE_SPECTATOR;

    draw(MODE_TEAMPLAY);
    ASSERT_EQ(out.characters.size(), 2u) << "spectators and the first-person player are not drawn";
    EXPECT_EQ(out.characters[0].body, &mate);
    // The colour is relative to the local player, not the team's name: with everyone compared to
    // "red", the red teammate gets the blue model and the blue foe the red one.
    EXPECT_EQ(out.characters[0].model, "monster/ogro/blue");
    EXPECT_EQ(out.characters[0].weapon, "monster/ogro/vwep");
    EXPECT_FALSE(out.characters[0].attacking);
    EXPECT_EQ(out.characters[0].minlight, 1.0f);
    EXPECT_EQ(out.characters[1].model, "monster/ogro/red");
    EXPECT_EQ(out.characters[1].weapon, "") << "no weapon model for the fist";
    ASSERT_EQ(out.labels.size(), 2u);
    EXPECT_EQ(out.labels[0].text, "mate");
    // Label types depend on the side in team modes, 16 for a teammate and 13 for a foe; without
    // teams both use 11.
    EXPECT_EQ(out.labels[0].type, 16);
    EXPECT_EQ(out.labels[0].at.z, 30 + mate.aboveeye + 4);
    EXPECT_EQ(out.labels[1].text, "foe +30");
    EXPECT_EQ(out.labels[1].type, 13);
    EXPECT_STREQ(foe.label, "foe +30");

    draw(MODE_FFA);
    EXPECT_EQ(out.characters[0].model, "monster/ogro") << "one model outside team modes";
    EXPECT_EQ(out.labels[0].type, 11);
    EXPECT_EQ(out.labels[1].type, 11);

    // a dead player is drawn without its label, a gibbed one not at all
    mate.state = LIFE_DEAD;
    // 49 and 50 sit on either side of the limit from which a dead body counts as gibbed.
    mate.gibamount = 49;
    foe.state = LIFE_DEAD;
    foe.gibamount = 50;
    draw(MODE_FFA);
    ASSERT_EQ(out.characters.size(), 1u);
    EXPECT_EQ(out.characters[0].body, &mate);
    EXPECT_TRUE(out.labels.empty());

    // a third-person view shows the local player, always as the plain model
    camera = *client->player1;
    // The camera is a copy at the same place but another object, so the view is no longer the
    // player itself.
    viewcamera = &camera;
    me().gunselect = GUN_CHAINGUN;
    draw(MODE_TEAMPLAY);
    // The dead teammate from the step before and the local player; the foe is still gibbed.
    ASSERT_EQ(out.characters.size(), 2u);
    EXPECT_EQ(out.characters[1].body, client->player1);
    EXPECT_EQ(out.characters[1].model, "monster/ogro");
    EXPECT_EQ(out.characters[1].weapon, "monster/ogro/vwep");
    EXPECT_EQ(out.characters[1].minlight, 0.8f);
}

TEST_F(FpsRenderTest, MonstersUnlessGibbedAttackingByTheirState)
{
    fpsmonster *a = new fpsmonster(*client, 1, 0, M_ATTACKING, 0, false);
    fpsmonster *b = new fpsmonster(*client, 2, 0, M_SEARCH, 0, false);
    fpsmonster *c = new fpsmonster(*client, 3, 0, M_SEARCH, 0, false);
    c->state = LIFE_DEAD;
    c->gibamount = 60;
    client->monsters.monsters.add(a);
    client->monsters.monsters.add(b);
    client->monsters.monsters.add(c);
    draw(MODE_DMSP);
    ASSERT_EQ(out.characters.size(), 2u);
    EXPECT_EQ(out.characters[0].model, monstertable[1].model);
    // The table may hold null for a monster without a weapon model; it is mapped to "" just as the
    // recorder does.
    EXPECT_EQ(out.characters[0].weapon, monstertable[1].weaponmodel ? monstertable[1].weaponmodel : "");
    EXPECT_TRUE(out.characters[0].attacking);
    EXPECT_EQ(out.characters[0].minlight, 0.4f);
    EXPECT_EQ(out.characters[1].body, b);
    EXPECT_FALSE(out.characters[1].attacking);
    EXPECT_TRUE(out.labels.empty()) << "monsters carry no label";
}

TEST_F(FpsRenderTest, EntitiesBobAndSpinOnlyWhileThere)
{
    int shells = addentity(ENT_SHELLS, 100, 200, 300);
    addentity(ENT_HEALTH, 0, 0, 0);   // picked up: not drawn
    addentity(ENT_TELEPORT, 10, 0, 0);
    addentity(ENT_CARROT, 0, 0, 0, 0, 1);
    addentity(ENT_RESPAWNPOINT, 0, 0, 0);
    addentity(ENT_JUMPPAD, 0, 0, 0);  // never drawn
    addentity(ENT_TELEDEST, 0, 0, 0);
    client->ents.ents[shells]->gameflag = 1;
    client->ents.ents[shells]->lightcolour = vec3{0.25f, 0.5f, 0.75f};
    // All motion follows from this clock: a tenth of it is the normal yaw, 123.4, and a hundredth,
    // 12.34, goes into the bobbing.
    client->gameclock = 1234;
    draw(MODE_FFA);
    EXPECT_EQ(modelnames(), (std::vector<std::string>{"shells", "teleporter", "carrot", "checkpoint"}));
    ASSERT_EQ(out.models.size(), 4u);
    const drawnmodel &s = out.models[0];
    EXPECT_EQ(s.anim, ANIM_MAPMODEL | ANIM_LOOP);
    // The number is checked as well as the names, so a changed value of either constant shows up
    // here.
    EXPECT_EQ(s.anim, 269);
    EXPECT_EQ(s.cull, 7);
    EXPECT_EQ(s.colour.z, 0.75f) << "the entity's own light";
    EXPECT_EQ(s.at.x, 100);
    // The sine is divided by 20, so the model moves at most 0.05 around a height one unit above
    // the entity.
    EXPECT_NEAR(s.at.z, 300 + std::sin(12.34 + 300) / 20 + 1, 1e-4);
    EXPECT_NEAR(s.yaw, 123.4f, 1e-3);
    EXPECT_EQ(s.pitch, 0);
    // The full clock value is the angle, ten times the normal rate, and it is not wrapped to 360.
    EXPECT_NEAR(out.models[2].yaw, 1234, 1e-3) << "a carrot with attr2 spins fast";
    EXPECT_NEAR(out.models[3].yaw, 123.4f, 1e-3);
    EXPECT_TRUE(out.labels.empty());
}

TEST_F(FpsRenderTest, ProjectilesGrenadesAndGibs)
{
    bouncingobj grenade = bouncingobj();
    grenade.position = vec3{1, 2, 3};
    grenade.velocity = vec3{0, -100, 0};   // yaw 180 - atan2(0, -100) = 0
    grenade.spin = 45;
    bouncingobj slow = bouncingobj();
    slow.bouncekind = BOUNCE_GIB;
    slow.variant = 1;
    slow.velocity = vec3{10, 0, 0};
    slow.gravity = vec3{0, 0, -10};         // 14 long: keeps the yaw it had
    slow.lastyaw = 77;
    bouncingobj other = slow;
    other.variant = 0;
    client->weapons.bouncers.add(grenade);
    client->weapons.bouncers.add(slow);
    client->weapons.bouncers.add(other);
    projectileslot &rocket = client->weapons.projs[5];
    rocket.inuse = true;
    rocket.gun = GUN_ROCKET;
    rocket.position = vec3{100, 100, 100};
    rocket.target = vec3{100, 200, 100};
    projectileslot &fireball = client->weapons.projs[6];
    // In use, yet it adds nothing to the expected model names below.
    fireball.inuse = true;
    fireball.gun = GUN_FIREBALL;
    client->weapons.projs[7] = rocket;
    // A full copy of the rocket apart from this flag, so the flag alone keeps it from being drawn.
    client->weapons.projs[7].inuse = false;
    projectileslot &arrived = client->weapons.projs[8];
    arrived = rocket;
    // Leaves a direction of length zero.
    arrived.target = arrived.position;

    draw(MODE_FFA);
    // Bouncing objects come first, then the projectile slots in order, so the last two are slots 5
    // and 8.
    EXPECT_EQ(modelnames(), (std::vector<std::string>{"projectiles/grenade", "gibh", "gibc", "projectiles/rocket",
                                                     "projectiles/rocket"}));
    ASSERT_EQ(out.models.size(), 5u);
    // The heading of 0 worked out above plus a quarter turn.
    EXPECT_NEAR(out.models[0].yaw, 90, 1e-3);
    EXPECT_NEAR(client->weapons.bouncers[0].lastyaw, 90, 1e-3) << "remembered";
    // The pitch is the spin negated.
    EXPECT_EQ(out.models[0].pitch, -45);
    EXPECT_EQ(out.models[0].cull, 0);
    EXPECT_EQ(out.models[1].yaw, 77);
    const drawnmodel &r = out.models[3];
    EXPECT_NEAR(r.at.y, 103, 1e-4) << "3 units ahead along its flight";
    EXPECT_NEAR(r.yaw, 270, 1e-3);   // 180 - atan2(0, 1) + 90
    EXPECT_NEAR(r.pitch, 0, 1e-3);
    EXPECT_EQ(r.cull, 0);
    EXPECT_EQ(out.models[4].pitch, 0) << "a rocket at its target has no direction to point along";
}

TEST_F(FpsRenderTest, CaptureFlagsWithTheirLabels)
{
    rebuild(MODE_CAPTURE);
    viewcamera = client->player1;
    copyfixed(me().team, "good");
    // Bases pair with the base entities in order, passing over other types: the shells at index 1
    // use up no base, so base 1 belongs to the entity at x 20.
    addentity(ENT_BASE, 10, 0, 5);
    addentity(ENT_SHELLS, 0, 0, 0);
    addentity(ENT_BASE, 20, 0, 5);
    addentity(ENT_BASE, 30, 0, 5);
    addentity(ENT_BASE, 40, 0, 5);
    addentity(ENT_BASE, 50, 0, 5);   // no base matches it
    growarray<clientbase> &bases = client->capture.bases;
    // Owner and enemy of each base: neutral, held by the player's team, held by the other team and
    // under attack, neutral and under attack.
    const char *sides[4][2] = {{"", ""}, {"good", ""}, {"evil", "good"}, {"", "evil"}};
    for(auto &s : sides)
    {
        clientbase &b = bases.add();
        copyfixed(b.owner, s[0]);
        copyfixed(b.enemy, s[1]);
        // Set on all four, but the label shows it only where there is an enemy.
        b.converted = 7;
    }
    draw(MODE_CAPTURE);
    // The flag follows the owner alone; an attack changes only the label.
    EXPECT_EQ(modelnames(), (std::vector<std::string>{"flags/neutral", "flags/blue", "flags/red", "flags/neutral"}));
    ASSERT_EQ(out.labels.size(), 4u);
    const char *labels[4] = {"", "good", "evil vs. good (7)", "evil (7)"};
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(out.labels[i].text, labels[i]);
        EXPECT_STREQ(bases[i].label, labels[i]);
        EXPECT_EQ(out.labels[i].type, 11);
        EXPECT_EQ(out.labels[i].at.x, 10 * (i + 1));
        EXPECT_EQ(out.labels[i].at.z, 5 + 10 + 2) << "raised by the flag's height and 2";
        EXPECT_EQ(out.models[i].cull, 5);
        EXPECT_EQ(out.models[i].yaw, 0);
    }
    EXPECT_EQ(out.models[0].at.z, 5) << "flags do not bob";
    // The bases are still in the client, so the mode passed in is what keeps them from being
    // drawn.
    draw(MODE_TEAMPLAY);
    EXPECT_TRUE(out.models.size() == 0u && out.labels.empty()) << "flags only in capture mode";
}

TEST_F(FpsRenderTest, EngineLabelsKeepTheirOwnCopy)
{
    fpsplayer &p = remote(0, vec3{0, 0, 0}, "");
    // A name starting with @ is the special case: the particle's text gets a second @ in front.
    copyfixed(p.name, "@gone");
    vec3 at = {1, 2, 3};
    enginedrawing.label(at, p.name, 11);
    fxparticle *particle = particlelist(11);
    ASSERT_NE(particle, nullptr);
    EXPECT_NE(particle->text, p.name);
    EXPECT_STREQ(particle->text, "@@gone") << "drawn as the name itself";
    // Overwrites the name in place; a particle that held on to the player's buffer would now read
    // "changed".
    copyfixed(p.name, "changed");
    EXPECT_STREQ(particle->text, "@@gone");
    drawparticles(5);
}

} // namespace
