// The fps module's generated stand-in models (scripts/makedata.py) drawn
// through the engine as the fps client draws them, in a real GL window: each
// is as big on screen as the body or item it stands for, every animation the
// client asks of a model draws something, and a running character moves.
#include "support/fpsclientrig.h"
#include "support/rendertest.h"

#include "games/fps/protocol.h"

#include "engine/model/model.h"
#include "engine/render/glext.h"
#include "engine/render/render.h"
#include "engine/render/worldrender.h"

#include "command.h"
#include "console.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

const int width = 640, height = 480;
const float fovy = 90.0f * height / width;

// The generated models of the source tree, linked into the working folder.
void linkgeneratedmodels()
{
    std::string source = std::string(sourcetree()) + "/packages/models";
    DIR *d = opendir(source.c_str());
    ASSERT_NE(d, nullptr) << "no generated models in " << source << ": run scripts/makedata.py";
    while(dirent *e = readdir(d))
    {
        if(e->d_name[0] == '.') continue;
        std::string link = std::string("packages/models/") + e->d_name;
        struct stat st;
        if(lstat(link.c_str(), &st) == 0) continue;
        ASSERT_EQ(symlink((source + "/" + e->d_name).c_str(), link.c_str()), 0) << link;
    }
    closedir(d);
}

// Saves the frame as a PPM where MORVELT_FRAMES names a folder (to look at).
void saveframe(const std::vector<unsigned char> &rgb, const std::string &name)
{
    const char *folder = getenv("MORVELT_FRAMES");
    if(!folder) return;
    std::string file = name;
    for(char &c : file) if(c == '/') c = '_';
    std::string path = std::string(folder) + "/" + file + ".ppm";
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) return;
    fprintf(f, "P6 %d %d 255\n", width, height);
    fwrite(rgb.data(), 1, rgb.size(), f);
    fclose(f);
}

// Rows and pixels that are not the clear colour (magenta).
struct coverage
{
    int top = height, bottom = -1, pixels = 0;
    int rows() const { return bottom < top ? 0 : bottom - top + 1; }
};

coverage covered(const std::vector<unsigned char> &rgb)
{
    coverage c;
    for(int y = 0; y < height; y++)
        for(int x = 0; x < width; x++)
        {
            const unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
            if(p[0] > 240 && p[1] < 15 && p[2] > 240) continue;
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
            c.pixels++;
        }
    return c;
}

struct FpsModelsGL : fpsclienttest
{
    physbody camera = {};
    physbody *savedcamera = nullptr;

    void SetUp() override
    {
        REQUIRE_GL();
        fpsclienttest::SetUp();
        linkgeneratedmodels();
        writevariable("fov", 90);
        writevariable("fog", 10000);
        savedcamera = viewcamera;
        // the camera is the local player, so first-person guns hang at its eye
        me().position = vec3{512, 800, 520};
        me().yaw = me().pitch = me().roll = 0;
        viewcamera = &me();
        enginemillis = 10000;
        client->gameclock = 10000;
    }
    void TearDown() override
    {
        freeallmodels();
        glGetError();
        viewcamera = savedcamera;
        fpsclienttest::TearDown();
    }

    // Clears to magenta and sets the engine's projection and view transform
    // for the local player looking along -y.
    void beginframe()
    {
        glViewport(0, 0, width, height);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // the model programs fog whether GL_FOG is on or not
        glDisable(GL_FOG);
        glFogf(GL_FOG_START, 1e5f);
        glFogf(GL_FOG_END, 2e5f);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        setprojection(fovy, float(width) / height, 4000);
        applyviewtransform();
        setupfrustum(width, height, me().yaw, me().pitch, me().position);
    }

    // The window rows from the top of the box's highest to its lowest
    // projected corner.
    float projectedrows(const vec3 &low, const vec3 &high)
    {
        GLdouble model[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        double top = 1e9, bottom = -1e9;
        for(int i = 0; i < 8; i++)
        {
            double x, y, z;
            gluProject(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z, model, projection,
                       viewport, &x, &y, &z);
            top = std::min(top, height - y), bottom = std::max(bottom, height - y);
        }
        return float(bottom - top);
    }

    // Vertices a draw call adds to the frame's statistics.
    template <class F> int vertices(F draw)
    {
        int before = extravertcount + extraarrayvertcount;
        draw();
        return extravertcount + extraarrayvertcount - before;
    }
};

// A character of the fps module: its model, carried weapon and body size.
struct characterkind
{
    std::string model, weapon;
    float radius, eyeheight, aboveeye;
};

std::vector<characterkind> characterkinds(fpsclient &client)
{
    std::vector<characterkind> kinds;
    fpsplayer &me = *client.player1;
    me.gunselect = GUN_SHOTGUN;
    for(const char *team : {"good", "evil"})
    {
        fpsplayer other;
        copyfixed(other.team, team);
        other.gunselect = GUN_SHOTGUN;
        copyfixed(me.team, "good");
        kinds.push_back({playermodel(client, other, MODE_TEAMPLAY), playerweaponmodel(other), other.radius,
                         other.eyeheight, other.aboveeye});
    }
    kinds.push_back({playermodel(client, me, MODE_FFA), playerweaponmodel(me), me.radius, me.eyeheight, me.aboveeye});
    for(int type = 0; type < NUMMONSTERTYPES; type++)
    {
        fpsmonster m(client, type, 0, M_SLEEP, 0, false);
        kinds.push_back({m.spec().model, m.spec().weaponmodel ? m.spec().weaponmodel : "", m.radius, m.eyeheight,
                         m.aboveeye});
    }
    return kinds;
}

// Each state a character is drawn in, set on its body: the animation the
// engine then picks for it.
struct characterstate
{
    const char *what;
    int life, sincepain, airtime, move;
    bool attacking;
    int sinceaction;
};
const characterstate characterstates[] = {
    {"idle", LIFE_ALIVE, 5000, 0, 0, false, 5000},
    {"idle attack", LIFE_ALIVE, 5000, 0, 0, true, 50},
    {"run", LIFE_ALIVE, 5000, 0, 1, false, 5000},
    {"run attack", LIFE_ALIVE, 5000, 0, 1, true, 50},
    {"jump", LIFE_ALIVE, 5000, 500, 0, false, 5000},
    {"jump attack", LIFE_ALIVE, 5000, 500, 0, true, 50},
    {"pain", LIFE_ALIVE, 100, 0, 0, false, 5000},
    {"dying", LIFE_DEAD, 5000, 0, 0, false, 200},
    {"dead", LIFE_DEAD, 5000, 0, 0, false, 1000},
    {"editing", LIFE_EDITING, 5000, 0, 0, false, 5000},
    {"lagged", LIFE_LAGGED, 5000, 0, 0, false, 5000},
};

void pose(fpsplayer &body, const characterstate &s)
{
    body.state = s.life;
    body.timeinair = s.airtime;
    body.move = s.move;
    body.strafe = 0;
}

// Every animation the client draws a character, a carried weapon or a
// first-person gun in, and the looped map-model animation of everything
// else, draws vertices: models with one frame and the default frame table
// drew nothing past frame 0.
TEST_F(FpsModelsGL, EveryAnimationTheClientAsksDrawsVertices)
{
    beginframe();
    // three bodies: dying and dead may pick their range by the body
    fpsplayer bodies[3];
    for(const characterkind &kind : characterkinds(*client))
    {
        for(const characterstate &s : characterstates)
        {
            for(int b = 0; b < 3; b++)
            {
                SCOPED_TRACE(kind.model + " " + s.what + " body " + std::to_string(b));
                fpsplayer &body = bodies[b];
                body.position = vec3{512, 760, 520};
                body.eyeheight = kind.eyeheight;
                pose(body, s);
                int last = client->gameclock - s.sinceaction, pain = client->gameclock - s.sincepain;
                int alone = vertices([&] {
                    drawcharactermodel(&body, kind.model.c_str(), nullptr, s.attacking, last, pain, 1);
                });
                EXPECT_GT(alone, 0);
                if(kind.weapon.empty()) continue;
                int both = vertices([&] {
                    drawcharactermodel(&body, kind.model.c_str(), kind.weapon.c_str(), s.attacking, last, pain, 1);
                });
                EXPECT_GT(both - alone, 0) << kind.weapon;
            }
        }
    }
    for(int gun = 0; gun <= GUN_PISTOL; gun++)
    {
        SCOPED_TRACE("gun " + std::to_string(gun));
        me().gunselect = gun;
        me().lastattackgun = -1;
        EXPECT_GT(vertices([&] { client->drawviewweapon(); }), 0) << "idle";
        me().lastattackgun = gun;
        me().lastaction = client->gameclock - 10;
        EXPECT_GT(vertices([&] { client->drawviewweapon(); }), 0) << "shooting";
    }
    for(const char *name : {"shells", "bullets", "rockets", "rrounds", "grenades", "cartridges", "health", "boost",
                            "g_armour", "y_armour", "quad", "teleporter", "carrot", "checkpoint", "flags/neutral",
                            "flags/blue", "flags/red", "projectiles/grenade", "projectiles/rocket", "gibc", "gibh"})
    {
        vec3 colour = {1, 1, 1}, direction = {0, 0, 1};
        EXPECT_GT(vertices([&] {
                      drawmodel(colour, direction, name, ANIM_MAPMODEL | ANIM_LOOP, 0, 0, 512, 760, 515, 0, 0, 10, 0,
                                nullptr, 0, 0.4f);
                  }),
                  0)
            << name;
    }
}

// A character standing at three times its height from the eye, and an item
// at 60 units and again at 150 (past where a quarter-size stand-in fell to
// the distance cull), cover the rows their size gives through the camera.
TEST_F(FpsModelsGL, StandInsCoverTheScreenTheirSizeGives)
{
    const vec3 eye = me().position;
    for(const characterkind &kind : characterkinds(*client))
    {
        SCOPED_TRACE(kind.model);
        float tall = kind.eyeheight + kind.aboveeye, distance = 3 * tall;
        fpsplayer body;
        body.eyeheight = kind.eyeheight;
        body.aboveeye = kind.aboveeye;
        body.radius = kind.radius;
        body.position = vec3{eye.x, eye.y - distance, eye.z - tall / 2 + kind.eyeheight};
        body.yaw = 180;
        body.state = LIFE_ALIVE;
        beginframe();
        drawcharactermodel(&body, kind.model.c_str(), nullptr, false, 0, -10000, 1);
        float feet = body.position.z - kind.eyeheight;
        float expected = projectedrows(vec3{body.position.x - kind.radius, body.position.y - kind.radius, feet},
                                       vec3{body.position.x + kind.radius, body.position.y + kind.radius,
                                            feet + tall});
        std::vector<unsigned char> rgb = readframe();
        saveframe(rgb, kind.model);
        coverage c = covered(rgb);
        EXPECT_NEAR(c.rows(), expected, 0.2f * expected);
    }
    // item boxes: length (forward), width, height
    struct item
    {
        const char *name;
        float length, breadth, tall;
    } items[] = {{"shells", 5, 5, 4}, {"health", 6, 6, 6}, {"g_armour", 4, 7, 8},
                 {"quad", 6, 6, 6},   {"carrot", 2, 2, 8}, {"checkpoint", 4, 4, 12}};
    for(const item &it : items)
    {
        for(float distance : {60.0f, 150.0f})
        {
            SCOPED_TRACE(std::string(it.name) + " at " + std::to_string(int(distance)));
            vec3 at = {eye.x, eye.y - distance, eye.z - 10};
            vec3 colour = {1, 1, 1}, direction = {0, 0, 1};
            beginframe();
            // as the client draws entities: yaw 0 faces the model along -y
            enginedrawing.model(colour, direction, it.name, ANIM_MAPMODEL | ANIM_LOOP, at.x, at.y, at.z, 0, 0,
                                MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED);
            // the model's forward axis lies along y here, its width along x
            float expected = projectedrows(vec3{at.x - it.breadth / 2, at.y - it.length / 2, at.z},
                                           vec3{at.x + it.breadth / 2, at.y + it.length / 2, at.z + it.tall});
            std::vector<unsigned char> rgb = readframe();
            saveframe(rgb, std::string(it.name) + "_" + std::to_string(int(distance)));
            coverage c = covered(rgb);
            if(c.pixels == 0)
            {
                ADD_FAILURE() << "culled or not drawn";
                continue;
            }
            EXPECT_NEAR(c.rows(), expected, std::max(0.2f * expected, 1.5f));
        }
    }
    // the first-person gun shows in the lower right of the view
    for(int gun = 0; gun <= GUN_PISTOL; gun++)
    {
        SCOPED_TRACE("gun " + std::to_string(gun));
        me().gunselect = gun;
        me().lastattackgun = -1;
        beginframe();
        client->drawviewweapon();
        std::vector<unsigned char> rgb = readframe();
        saveframe(rgb, "hudgun" + std::to_string(gun));
        coverage c = covered(rgb);
        EXPECT_GT(c.pixels, 500);
        EXPECT_GT(c.top, height / 2) << "below the middle of the view";
    }
}

// A running character shows different frames at two times of its run.
TEST_F(FpsModelsGL, RunningCharacterMoves)
{
    fpsplayer body;
    body.position = vec3{512, 760, 520};
    body.yaw = 180;
    body.state = LIFE_ALIVE;
    body.move = 1;
    std::vector<unsigned char> frames[2];
    for(int i = 0; i < 2; i++)
    {
        enginemillis = 10000 + 150 * i;
        beginframe();
        drawcharactermodel(&body, "monster/ogro", "monster/ogro/vwep", false, 0, -10000, 1);
        frames[i] = readframe();
        saveframe(frames[i], "run" + std::to_string(i));
        EXPECT_GT(covered(frames[i]).pixels, 0);
    }
    EXPECT_TRUE(frames[0] != frames[1]) << "the same picture at both times";
}

} // namespace
