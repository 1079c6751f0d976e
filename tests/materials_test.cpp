// Material surfaces: names, which faces show, and the merging of squares
// into quads and rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/render.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "support/worldfixture.h"

namespace
{
    using Materials = worldtest;

    // An upward water square of size s at (x, y) on the plane z 64 (width
    // runs along y, height along x).
    materialrect watersquare(int x, int y, int s)
    {
        materialrect r = {};
        r.x = x;
        r.y = y;
        r.z = 64;
        r.width = r.height = s;
        r.material = MAT_WATER;
        r.orientation = 5;
        return r;
    }

    std::vector<materialrect> merged(std::vector<materialrect> rects)
    {
        sortmaterialrects(rects.data(), int(rects.size()));
        rects.resize(size_t(buildmaterialrects(rects.data(), int(rects.size()))));
        return rects;
    }
}

TEST_F(Materials, NamesAreExact)
{
    const char *names[] = {"air", "water", "clip", "glass", "noclip", "Water", "lava", ""};
    int expected[] = {0, 1, 2, 3, 4, -1, -1, -1};
    for(int i = 0; i < 8; i++) EXPECT_EQ(materialindex(names[i]), expected[i]) << names[i];
}

TEST_F(Materials, SquaresMergeIntoQuadsThenRectangles)
{
    auto glass = [](int x, int y, int s) {
        materialrect r = watersquare(x, y, s);
        r.material = MAT_GLASS;
        return r;
    };
    std::vector<materialrect> three = {glass(0, 0, 8), glass(8, 0, 8), glass(0, 8, 8)};
    EXPECT_EQ(merged(three).size(), 3u);   // runs below 4 stay as they are

    std::vector<materialrect> quad = {glass(0, 0, 8), glass(8, 0, 8), glass(0, 8, 8), glass(8, 8, 8)};
    std::vector<materialrect> one = merged(quad);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].width, 16);
    EXPECT_EQ(one[0].height, 16);

    // two 16-squares of 8-squares next to each other along x (height)
    std::vector<materialrect> two, twowater;
    for(int x = 0; x < 32; x += 8)
    {
        for(int y = 0; y < 16; y += 8)
        {
            two.push_back(glass(x, y, 8));
            twowater.push_back(watersquare(x, y, 8));
        }
    }
    std::vector<materialrect> rect = merged(two);
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(rect[0].x, 0);
    EXPECT_EQ(rect[0].height, 32);
    EXPECT_EQ(rect[0].width, 16);

    // wavy water needs squares: upward water stops at quads unless it is
    // reflected (framebuffers and the program path)
    ASSERT_TRUE(usewavywater());
    EXPECT_EQ(merged(twowater).size(), 2u);
    unsigned char savedfbo = fbosupported;
    int savedpath = shaderpath;
    fbosupported = 1;
    shaderpath = 1;
    EXPECT_FALSE(usewavywater());
    EXPECT_EQ(merged(twowater).size(), 1u);
    shaderpath = 0;
    EXPECT_TRUE(usewavywater());
    fbosupported = savedfbo;
    shaderpath = savedpath;
    int savedopt = optmats;
    optmats = 0;
    EXPECT_EQ(merged(two).size(), 8u);
    optmats = savedopt;
}

TEST_F(Materials, BuildRecordsVisibleMaterialFaces)
{
    newworld(1024, emptyedges);
    int savedlod = lodsize, savedopt = optmats;
    lodsize = 0;
    optmats = 0;
    // a floor, and a water cell of 64 standing on it
    for(int x = 0; x < 128; x += 64)
    {
        octnode &floor = findnode(x, 0, 0, 64);
        setedges(floor, solidedges);
        for(unsigned short &t : floor.texture) t = 1;
    }
    findnode(0, 0, 64, 64).material = MAT_WATER;
    recalc();
    int faces[10] = {};
    int total = 0;
    for(vertexarray *va : allarrays)
    {
        for(int i = 0; i < va->full.matrectcount; i++)
        {
            const materialrect &r = va->full.matrects[i];
            faces[r.material]++;
            total++;
            if(r.orientation == 5)
            {
                EXPECT_EQ(r.z, 128);
            }
        }
        EXPECT_EQ(va->lod.matrectcount, 0);
    }
    // the top and the sides toward air; no face against the floor, none
    // on the world border
    EXPECT_EQ(faces[MAT_WATER], 3);
    EXPECT_EQ(faces[MAT_WATER + 5], 0);
    EXPECT_EQ(total, 3);
    // the downward face of water over air is an edit-mode face
    octnode &hanging = findnode(512, 512, 512, 64);
    hanging.material = MAT_WATER;
    EXPECT_EQ(materialfacevisible(hanging, 4, lookuporigin, 64), 2);
    EXPECT_EQ(materialfacevisible(hanging, 5, lookuporigin, 64), 1);
    lodsize = savedlod;
    optmats = savedopt;
    newworld(1024, emptyedges);
    recalc();
}
