// The 2D pass's layout, tint, statistics lines and entity labels, without GL.
#include "support/nullgame.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"
#include "engine/render/worldrender.h"
#include "console.h"
#include "igame.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The virtual screen is three units to the pixel, so the crosshair centre is 3/2 of the window
// size: 640 x 480 gives 960, 720. A window below 640 x 480 is laid out as if it had that size, as
// the 320 x 240 row shows. Without a command line the row lies 64 units lower (1288 against 1224);
// edit mode raises it by 256 (968).
TEST(Hud, LayoutOfTheVirtualScreen)
{
    struct
    {
        int width, height;
        bool editing, commandline;
        int w, h, y0, row, half;
        float cx, cy;
    } cases[] = {
        {640, 480, false, true, 640, 480, 1224, 1224, 16, 960, 720},
        {640, 480, false, false, 640, 480, 1224, 1288, 16, 960, 720},
        {640, 480, true, true, 640, 480, 1224, 968, 16, 960, 720},
        {320, 240, true, false, 640, 480, 1224, 1032, 16, 960, 720},
        {1280, 960, false, true, 1280, 960, 2544, 2544, 32, 1920, 1440},
    };
    for(auto &c : cases)
    {
        hudlayout l = layouthud(c.width, c.height, c.editing, c.commandline);
        EXPECT_EQ(l.w, c.w);
        EXPECT_EQ(l.h, c.h);
        EXPECT_EQ(l.y0, c.y0);
        EXPECT_EQ(l.commandrow, c.row) << c.width << " " << c.editing << c.commandline;
        EXPECT_EQ(l.crosshairhalf, c.half);
        EXPECT_EQ(l.crosshairx, c.cx);
        EXPECT_EQ(l.crosshairy, c.cy);
    }
}

// An elapsed 30 against a factor of 300 takes 10 off a tint of 100. With an elapsed 2 the share is
// below one and integer division drops it, so the tint stays at 100. A share larger than the tint
// leaves 0, not a negative amount. The factor 0 rows must be handled before any division.
TEST(Hud, DamageTintDecaysAndAFactorOfZeroClearsIt)
{
    struct
    {
        int amount, elapsed, factor, left;
    } cases[] = {
        {100, 30, 300, 90}, {100, 2, 300, 100}, {5, 1000, 300, 0}, {100, 16, 1000, 99}, {100, 16, 0, 0}, {0, 0, 0, 0},
    };
    for(auto &c : cases) EXPECT_EQ(decaydamagetint(c.amount, c.elapsed, c.factor), c.left) << c.factor;
}

TEST(Hud, WaterTintScalesByTheBrightestChannel)
{
    // For the bright colour 255 * 0.875 + 32 is 255.125, just over the cap, so a full channel
    // comes out as exactly 1.
    unsigned char none[3] = {0, 0, 0}, bright[3] = {255, 255, 0};
    float t[3];
    watertint(none, t);   // the default (20, 70, 80): m = 80 * 0.875 + 32 = 102
    EXPECT_FLOAT_EQ(t[0], 20 / 102.0f);
    EXPECT_FLOAT_EQ(t[2], 80 / 102.0f);
    watertint(bright, t);   // m capped at 255
    EXPECT_FLOAT_EQ(t[0], 1);
    EXPECT_FLOAT_EQ(t[2], 0);
}

TEST(Hud, StatisticsLines)
{
    fixedstring line;
    formatkvarline(line, 12);
    EXPECT_STREQ(line, "kvar 12");
    // A negative value is printed as the fraction 1/n.
    formatkvarline(line, -8);
    EXPECT_STREQ(line, "kvar 1/8");
    worldtricount = 0, drawntricount = 0;   // no world: counted as 1
    worldvertcount = 4096, drawnvertcount = 1024;
    // The k figures divide by 1024 and round towards zero: 3000 gives 2k and -2000 gives -1k,
    // where a plain right shift would give -2k.
    extravertcount = 3000, extraarrayvertcount = -2000;
    formatgeometryline(line);
    EXPECT_STREQ(line, "wtr:0k(0%) wvt:4k(25%) evt:2k eva:-1k");
    int savednodes = nodearraycount;
    nodearraycount = 3, vertexarraycount = 2, drawcallcount = 7, activereflections = 1;
    formatcountline(line);
    // Each node array counts as eight nodes, so 3 arrays print as 24. The number of lightmap pages
    // is read at run time, because it is not set here.
    EXPECT_EQ(std::string(line), "ond:24 va:2 gl:7 oq:0 lm:" + std::to_string(lightmappages.length()) + ", rp:1");
    nodearraycount = savednodes;
    worldvertcount = drawnvertcount = extravertcount = extraarrayvertcount = 0;
    vertexarraycount = drawcallcount = activereflections = 0;
}

// Gives a description just for a non-zero attr1, so that one entity type reaches both label forms,
// with and without the text after the colon.
struct labelentities : listentities
{
    const char *entitylabelinfo(worldentity &e) override { return e.attr1 ? "lit" : ""; }
    const char *entitytypename(int t) override { return t == 1 ? "light" : "none"; }
};

TEST(Hud, EntityLabels)
{
    labelentities hooks;
    icliententities *saved = gameentities;
    gameentities = &hooks;
    worldentity e;
    e.type = 1;
    e.attr1 = 0;
    EXPECT_STREQ(entitylabel(e), "@light");
    e.attr1 = 5;
    EXPECT_STREQ(entitylabel(e), "@light: lit");
    // The hooks live on this test's stack, so the global pointer must be put back before they go
    // out of scope.
    gameentities = saved;
}

} // namespace

namespace
{

TEST(Hud, EditModeLabelsEntitiesAndFillsTheInformationLine)
{
    labelentities hooks;
    icliententities *saved = gameentities;
    gameentities = &hooks;
    worldentity ents[3];
    float xs[3] = {0, 50, 1000};
    for(int i = 0; i < 3; i++)
    {
        ents[i].type = 1;
        ents[i].x = xs[i], ents[i].y = 0, ents[i].z = 0;
        ents[i].attr1 = short(i), ents[i].attr2 = 2, ents[i].attr3 = 3, ents[i].attr4 = 4;
        hooks.ents.add(&ents[i]);
    }
    // The zeroed camera stands at the origin, so the entities are 0, 50 and 1000 units away.
    physbody camera = {};
    physbody *savedcamera = viewcamera;
    viewcamera = &camera;
    loadparticletextures();
    bool savededit = editactive;
    int savedsel = cursel.ent;
    editactive = true;
    cursel.ent = 1;
    updateeditinfo();
    // The line describes the selected entity, number 1, whose attr1 is 1 and therefore has the
    // "lit" text.
    EXPECT_STREQ(editinfoline(), "\f0light: lit (1, 2, 3, 4)");
    // labels for the near ones only: the selected one as 13, the other as 11
    ASSERT_TRUE(particlelist(13));
    EXPECT_STREQ(particlelist(13)->text, "@light: lit");
    EXPECT_FALSE(particlelist(13)->next);
    ASSERT_TRUE(particlelist(11));
    EXPECT_FALSE(particlelist(11)->next);
    // two sparkles on every entity within the spray distance (the third is too far)
    int sparkles = 0;
    for(fxparticle *p = particlelist(2); p; p = p->next) sparkles++;
    EXPECT_EQ(sparkles, 4);
    editactive = false;
    updateeditinfo();
    EXPECT_STREQ(editinfoline(), "");
    drawparticles(1 << 30);
    editactive = savededit;
    cursel.ent = savedsel;
    viewcamera = savedcamera;
    gameentities = saved;
}

} // namespace
