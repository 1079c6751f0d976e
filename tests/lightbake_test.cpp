// Baking on a small world: a floor at z 512 (four solid 512 octants under
// open space), lit by light entities; small blocks stand on it where a test
// needs a small face.
#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "support/mapfixture.h"
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "command.h"

namespace {

// The bake reads the entity list as it collects lights; this list asks for
// the walk's poll each time, standing in for the timer.
struct pollingentities : mapentities
{
    bool poll = false;
    growarray<worldentity *> &entitylist() override
    {
        if(poll) requestlightpoll();
        return ents;
    }
};

struct LightBakeTest : MapTest
{
    pollingentities polling;

    void SetUp() override
    {
        MapTest::SetUp();
        gameentities = &polling;
        newworld(1024, emptyedges);
        for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
        refresh();
        flushlightcache(-1);
    }
    void TearDown() override
    {
        polling.ents.deletecontents();
        gameentities = &ents;
        editactive = false;
        writevariable("lightlod", 0);
        flushlightcache(-1);
        MapTest::TearDown();
    }
    void refresh() { updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2); }
    int light(float x, float y, float z, int radius, int r, int g, int b)
    {
        return polling.add(ENT_LIGHT, x, y, z, radius, r, g, b);
    }
    // A solid block of the size on the floor at (x, y).
    octnode &block(int x, int y, int size)
    {
        octnode &n = findnode(x, y, 512, size);
        setedges(n, solidedges);
        refresh();
        return n;
    }
    // The top face's record of the node at (x, y, z) of the size.
    const facesurface *top(int x, int y, int z, int size)
    {
        octnode &n = findnode(x, y, z, -size);
        return n.surfaces ? &n.surfaces[5] : nullptr;
    }
    std::string lastline()
    {
        std::vector<std::string> lines = takeconsole();
        return lines.empty() ? "" : lines.back();
    }
};

TEST_F(LightBakeTest, QualityOutsideTheRangeChangesNothing)
{
    light(256, 256, 600, 0, 255, 255, 255);
    runscript("calclight 3");
    EXPECT_EQ(lastline(), "valid range for calclight quality is -2..2");
    EXPECT_EQ(lightmappages.length(), 0);
    EXPECT_EQ(top(0, 0, 0, 512), nullptr);
}

TEST_F(LightBakeTest, ALitFloorGetsFullSizeLightmapsNeverBelowAmbient)
{
    light(256, 256, 700, 0, 255, 128, 40);
    runscript("calclight -1");
    std::string line = lastline();
    EXPECT_EQ(line.rfind("generated 4 lightmaps using 25% of 1 textures (", 0), 0u) << line;
    for(int i = 0; i < 4; i++)
    {
        const facesurface *s = top((i & 1) * 512, (i & 2) * 256, 0, 512);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->lmid, 6);
        EXPECT_EQ(s->w, 128);   // 513 units at 2 lumels a unit, capped
        EXPECT_EQ(s->h, 128);
    }
    const unsigned char *pixels = lightmappages[0].pixels;
    int below = 0, brightest = 0;
    for(int i = 0; i < 4; i++)
    {
        const facesurface *s = top((i & 1) * 512, (i & 2) * 256, 0, 512);
        for(int y = s->y; y < s->y + s->h; y++)
            for(int x = s->x; x < s->x + s->w; x++)
            {
                const unsigned char *p = pixels + (y * 512 + x) * 3;
                for(int c = 0; c < 3; c++) below += p[c] < ambient;
                brightest = std::max(brightest, int(p[0]));
            }
    }
    EXPECT_EQ(below, 0);
    EXPECT_GT(brightest, 200);   // under the light
    EXPECT_EQ(lightmappages[0].packer.available, 0);   // closed outside edit mode
}

struct unlitcase
{
    const char *name;
    float z;
    int radius;
};

// Lights behind the floor or beyond their radius light nothing, and with no
// page at all the statistics read 0%.
TEST_F(LightBakeTest, LightsBehindOrOutOfReachGiveNoLightmap)
{
    const unlitcase cases[] = {{"behind", 300, 0}, {"beyond the radius", 700, 150}};
    for(const unlitcase &c : cases)
    {
        polling.ents.deletecontents();
        light(256, 256, c.z, c.radius, 255, 255, 255);
        runscript("calclight -2");
        EXPECT_EQ(lastline().rfind("generated 0 lightmaps using 0% of 0 textures (", 0), 0u) << c.name;
        EXPECT_EQ(top(0, 0, 0, 512), nullptr) << c.name;
    }
}

TEST_F(LightBakeTest, EvenLightShrinksToOneLumelAndDarkLightToNone)
{
    block(256, 256, 8);
    light(260, 260, 1000, 0, 255, 255, 255);   // straight above: even over 8 units
    runscript("calclight 0");
    const facesurface *s = top(256, 256, 512, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1);
    EXPECT_EQ(s->h, 1);
    const unsigned char *p = lightmappages[s->lmid - 6].pixels + (s->y * 512 + s->x) * 3;
    EXPECT_GE(p[0], 250);

    polling.ents.deletecontents();
    light(260, 260, 1000, 0, 30, 30, 30);   // within ambient + lighterror
    runscript("calclight 0");
    s = top(256, 256, 512, 8);
    EXPECT_TRUE(!s || s->lmid == 0);
}

struct lodcase
{
    int lightlod, width;
};

TEST_F(LightBakeTest, SmallFacesGetDoubleResolutionUnderLightLod)
{
    block(256, 256, 8);
    light(260, 260, 530, 0, 255, 255, 255);   // close: the face is not even
    const lodcase cases[] = {{0, 5}, {3, 5}, {4, 9}};
    for(const lodcase &c : cases)
    {
        writevariable("lightlod", c.lightlod);
        runscript("calclight -2");
        const facesurface *s = top(256, 256, 512, 8);
        ASSERT_NE(s, nullptr) << c.lightlod;
        EXPECT_EQ(s->w, c.width) << c.lightlod;
        EXPECT_EQ(s->h, c.width) << c.lightlod;
    }
}

TEST_F(LightBakeTest, SkyFacesAreNeverLit)
{
    for(int i = 0; i < 4; i++) octreeroot[i].texture[5] = 0;
    light(256, 256, 700, 0, 255, 255, 255);
    runscript("calclight -2");
    EXPECT_EQ(top(0, 0, 0, 512), nullptr);
    EXPECT_EQ(lightmappages.length(), 0);
}

TEST_F(LightBakeTest, EscapeAbortsAndKeepsWhatWasStored)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
    light(256, 256, 700, 0, 255, 255, 255);
    SDL_Event esc = {};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&esc), 0);
    polling.poll = true;
    runscript("calclight -2");
    polling.poll = false;
    EXPECT_EQ(lastline(), "calclight aborted");
    EXPECT_LT(lightmappages.length() ? lightmappages[0].lightmaps : 0, 4);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(LightBakeTest, PatchlightAddsNewFacesOnNewPages)
{
    light(256, 256, 700, 0, 255, 255, 255);
    runscript("patchlight");
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
    EXPECT_EQ(lightmappages.length(), 0);

    runscript("calclight -2");
    ASSERT_EQ(lightmappages.length(), 1);
    editactive = true;
    block(700, 700, 64);   // a new block on the floor; the split leaves its nodes grey
    runscript("patchlight");
    std::string line = lastline();
    EXPECT_EQ(line.rfind("patched ", 0), 0u) << line;
    EXPECT_EQ(lightmappages[0].lightmaps, 4);   // the closed page takes nothing
    const facesurface *s = top(700, 700, 512, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->lmid, 7);
    const facesurface *kept = top(0, 0, 0, 512);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->lmid, 6);
}

// A split face whose first part gets a single row samples that row at the
// part's origin instead of stepping by a division by zero.
TEST_F(LightBakeTest, ASingleRowPartIsSampledAtItsOrigin)
{
    vec3 n2 = {0, 0.0995037f, 0.995037f};
    plane planes[2] = {{{0, 0, 1}, -520}, {n2, -vdot(n2, vec3{0, 0, 520})}};
    vec3 corners[4] = {{100, 300, 520}, {400, 298, 520}, {700, 300, 520}, {400, 700, 560}};
    vec3 normals[4] = {planes[0].normal, planes[0].normal, planes[0].normal, planes[0].normal};
    vec3 second[4] = {n2, n2, n2, n2};
    int l = light(100, 300, 560, 0, 255, 255, 255);
    facelights[0].shrink(0);
    facelights[1].shrink(0);
    facelights[0].add(polling.ents[l]);
    facelights[1].add(polling.ents[l]);
    unsigned char texcoords[8];
    ASSERT_TRUE(setuplightmap(planes, 2, corners, normals, second, texcoords));
    ASSERT_EQ(lightmapheight, 128);
    for(int x = 0; x < lightmapwidth; x++)
        for(int c = 0; c < 3; c++) EXPECT_GE(lightmaplumels[x * 3 + c], ambient) << x;
    EXPECT_GT(lightmaplumels[0], 200);   // the light stands 40 above the origin
}

// A block whose top is bent on its diagonal, lit by a short-reach light near
// one top corner: across both triangles, each point of the face is drawn with
// the lumel its interpolated texcoords pick, and a point well beyond the
// light's reach must get no red.
TEST_F(LightBakeTest, BentFacesAreLitWhereTheirPointsLie)
{
    struct bentcase
    {
        const char *name;
        vec3 light;
    } cases[] = {
        {"near the low corner", {318, 318, 550}},
        {"near the first corner", {258, 258, 578}},
        {"near a side corner", {318, 258, 578}},
    };
    const int radius = 30;
    for(const bentcase &c : cases)
    {
        SCOPED_TRACE(c.name);
        polling.ents.deletecontents();
        newworld(1024, emptyedges);
        for(int i = 0; i < 4; i++) setedges(octreeroot[i], solidedges);
        octnode &n = block(256, 256, 64);
        n.edges[11] = 0x40;   // the top corner at x 1, y 1 drops to half height
        refresh();
        light(c.light.x, c.light.y, c.light.z, radius, 255, 0, 0);
        runscript("calclight 0");
        octnode &bent = findnode(256, 256, 512, -64);
        ASSERT_NE(bent.surfaces, nullptr);
        const facesurface &s = bent.surfaces[5];
        ASSERT_GE(s.lmid, int(reservedlightmaps));
        ASSERT_GT(s.h, 1);
        const unsigned char *pixels = lightmappages[s.lmid - reservedlightmaps].pixels;

        vertexpos pos[8];
        bool visible[6];
        int uses[8];
        usedcornervertices(bent, ivec3{256, 256, 512}, 64, pos, visible, uses, false);
        vec3 corner[4];
        float tu[4], tv[4];
        for(int j = 0; j < 4; j++)
        {
            const vertexpos &p = pos[facecornerindex(bent, 5, j)];
            corner[j] = vec3{p.x * 0.5f, p.y * 0.5f, p.z * 0.5f};
            tu[j] = s.texcoords[2 * j] / 255.0f * (s.w - 1);
            tv[j] = s.texcoords[2 * j + 1] / 255.0f * (s.h - 1);
        }
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        int far = 0, litfar = 0;
        for(const auto &t : triangles)
            for(int a = 0; a <= 16; a++)
                for(int b = 0; a + b <= 16; b++)
                {
                    float w[3] = {a / 16.0f, b / 16.0f, (16 - a - b) / 16.0f};
                    vec3 point = {0, 0, 0};
                    float x = s.x, y = s.y;
                    for(int k = 0; k < 3; k++)
                    {
                        point = vadd(point, vscale(corner[t[k]], w[k]));
                        x += tu[t[k]] * w[k];
                        y += tv[t[k]] * w[k];
                    }
                    if(vlength(vsub(point, c.light)) < radius + 8) continue;
                    far++;
                    const unsigned char *lumel = pixels + (int(y + 0.5f) * 512 + int(x + 0.5f)) * 3;
                    if(lumel[0] > ambient) litfar++;
                }
        EXPECT_GT(far, 50);
        EXPECT_EQ(litfar, 0);
    }
}

TEST_F(LightBakeTest, ABakeSurvivesSavingAndReading)
{
    block(256, 256, 8);
    light(300, 300, 600, 400, 255, 100, 50);
    light(800, 800, 560, 300, 20, 200, 255);
    runscript("calclight 1");
    ASSERT_GE(lightmappages.length(), 1);
    std::vector<std::vector<unsigned char>> pages;
    for(const lightmappage &p : lightmappages) pages.emplace_back(p.pixels, p.pixels + lightmapbytes);
    const int probes[][4] = {{0, 0, 0, 512}, {512, 512, 0, 512}, {256, 256, 512, 8}, {512, 0, 0, 512}};
    std::vector<std::vector<unsigned char>> records;
    for(const int *p : probes)
    {
        const facesurface *s = top(p[0], p[1], p[2], p[3]);
        ASSERT_NE(s, nullptr);
        const unsigned char *raw = reinterpret_cast<const unsigned char *>(s);
        records.emplace_back(raw, raw + sizeof(facesurface));
    }
    ASSERT_TRUE(writemapfile("lit", false));
    clearlightmaps();
    newworld(1024, solidedges);
    readmapfile("lit");
    ASSERT_EQ(lightmappages.length(), static_cast<int>(pages.size()));
    for(size_t i = 0; i < pages.size(); i++)
        EXPECT_EQ(std::vector<unsigned char>(lightmappages[i].pixels, lightmappages[i].pixels + lightmapbytes), pages[i]);
    for(size_t i = 0; i < records.size(); i++)
    {
        const facesurface *s = top(probes[i][0], probes[i][1], probes[i][2], probes[i][3]);
        ASSERT_NE(s, nullptr);
        const unsigned char *raw = reinterpret_cast<const unsigned char *>(s);
        EXPECT_EQ(std::vector<unsigned char>(raw, raw + sizeof(facesurface)), records[i]) << i;
    }
}

} // namespace
