// Node face geometry: corner positions, bent faces and their diagonal, face
// planes and clip planes, face visibility against neighbours, the world's
// border faces and polygon clipping.
#include <gtest/gtest.h>

#include "support/worldfixture.h"
#include "console.h"

using Geometry = worldtest;

namespace
{
    // A leaf whose top rises from 0 at low x to 8 at high x.
    void makeramp(octnode &n)
    {
        setedges(n, solidedges);
        n.edges[8] = 0x00;   // z edge at x 0, y 0
        n.edges[10] = 0x00;  // z edge at x 0, y 1
    }

    // A leaf with its top corner (x 1, y 1) lowered to height h.
    void lowercorner(octnode &n, int h)
    {
        setedges(n, solidedges);
        const int values[3] = {8, 8, h};
        setcorner(n, 2, 1, 1, 1, values);
    }

    bool inside(const clipplaneset &s, float x, float y, float z) { return pointinclipplanes(s, vec3{x, y, z}); }
}

TEST_F(Geometry, SolidLeafIsItsBoxWithoutPlanes)
{
    octnode &n = findnode(0, 0, 0, 64);
    vec3 p[8];
    for(int c = 0; c < 8; c++) p[c] = vec3{float(cornercoords[c][0]), float(cornercoords[c][1]), float(cornercoords[c][2])};
    for(int o = 0; o < 6; o++)
    {
        EXPECT_TRUE(faceonboundary(n, o));
        EXPECT_TRUE(faceisflat(n, o));
        EXPECT_EQ(faceconvexity(n, o), 0);
        plane planes[2];
        ASSERT_EQ(computefaceplanes(n, o, p, planes), 1);
        // the plane faces out of the cube: the centre is inside
        EXPECT_LT(planes[0].normal.x * 4 + planes[0].normal.y * 4 + planes[0].normal.z * 4 + planes[0].offset, 0) << o;
    }
    clipplaneset s;
    computeclipplanes(n, lookuporigin, 64, s);
    EXPECT_EQ(s.count, 0);
    EXPECT_FLOAT_EQ(s.centre.x, 32);
    EXPECT_FLOAT_EQ(s.halfextent.z, 32);
    EXPECT_TRUE(inside(s, 64, 64, 0));
    EXPECT_FALSE(inside(s, 64.01f, 10, 10));
}

TEST(GeometryCorners, CornervertexInHalfUnitsOfTheBlock)
{
    octnode *array = allocchildren(solidedges);
    vertexpos p = cornervertex(array[0], ivec3{8192, 16, 32}, 16, 3, false);
    EXPECT_EQ(p.x, 32);
    EXPECT_EQ(p.y, 64);
    EXPECT_EQ(p.z, 96);
    // below 8 units: twice the value divided by 8 / size
    p = cornervertex(array[0], ivec3{4, 0, 0}, 2, 0, false);
    EXPECT_EQ(p.x, 8 + 4);
    EXPECT_EQ(p.z, 0);
    // the edges give the shape unless full is asked for
    lowercorner(array[1], 4);
    EXPECT_EQ(cornervertex(array[1], ivec3{0, 0, 0}, 64, 3, false).z, 64);
    EXPECT_EQ(cornervertex(array[1], ivec3{0, 0, 0}, 64, 3, true).z, 128);
    freechildren(array);
}

TEST(GeometryShapes, RampHasOneOutwardSlopePlane)
{
    octnode *array = allocchildren(solidedges);
    octnode &n = array[0];
    makeramp(n);
    EXPECT_FALSE(faceonboundary(n, 5));
    EXPECT_TRUE(faceonboundary(n, 0));
    EXPECT_TRUE(facedegenerate(n, 0));
    EXPECT_EQ(faceconvexity(n, 5), 0);
    clipplaneset s;
    computeclipplanes(n, ivec3{0, 0, 0}, 64, s);
    ASSERT_EQ(s.count, 1);
    EXPECT_LT(s.planes[0].normal.x, 0);
    EXPECT_GT(s.planes[0].normal.z, 0);
    EXPECT_TRUE(inside(s, 60, 32, 2));
    EXPECT_TRUE(inside(s, 32, 32, 32));     // on the slope
    EXPECT_FALSE(inside(s, 4, 32, 60));
    EXPECT_TRUE(validshape(n));
    freechildren(array);
}

TEST(GeometryShapes, LoweredCornerFoldsAlongTheConvexDiagonal)
{
    octnode *array = allocchildren(solidedges);
    octnode &n = array[0];
    lowercorner(n, 0);
    // the top face's corners are 5, 4, 3, 2; the fold must not pass through 3
    EXPECT_EQ(faceconvexity(n, 5), -1);
    EXPECT_EQ(facecornerindex(n, 5, 0), 4);
    EXPECT_EQ(facecornerindex(n, 5, 3), 5);
    vec3 p[8];
    for(int c = 0; c < 8; c++)
    {
        vertexpos v = cornervertex(n, ivec3{0, 0, 0}, 8, c, false);
        p[c] = vec3{float(v.x), float(v.y), float(v.z)};
    }
    plane planes[2];
    EXPECT_EQ(computefaceplanes(n, 5, p, planes), 2);
    EXPECT_TRUE(validshape(n));
    clipplaneset s;
    computeclipplanes(n, ivec3{0, 0, 0}, 8, s);
    EXPECT_EQ(s.count, 2);   // the +x and +y triangles lie on the node's sides
    EXPECT_FALSE(inside(s, 7.5f, 7.5f, 7.5f));
    EXPECT_TRUE(inside(s, 0.5f, 0.5f, 7.5f));
    lowercorner(n, 4);
    EXPECT_TRUE(validshape(n));
    freechildren(array);
}

TEST_F(Geometry, FaceVisibilityAgainstNeighbours)
{
    struct visibilitycase
    {
        const char *what;
        int mine;          // 0 solid, 1 empty water, 2 half height
        int neighbour;     // 0 solid, 1 empty, 2 glass, 3 solid children, 4 a touching child empty,
                           // 5 a far child empty, 6 half height, 7 three quarters high at our side
        int mat;
        bool visible;
    };
    const visibilitycase cases[] = {
        {"solid neighbour", 0, 0, MAT_AIR, false},
        {"empty neighbour", 0, 1, MAT_AIR, true},
        {"solid children", 0, 3, MAT_AIR, false},
        {"an empty child on the touching side", 0, 4, MAT_AIR, true},
        {"an empty child on the far side", 0, 5, MAT_AIR, false},
        {"a neighbour of half height", 0, 6, MAT_AIR, true},
        {"a lower face covered by a taller shaped one", 2, 7, MAT_AIR, false},
        {"water against glass", 1, 2, MAT_WATER, false},
        {"water against air", 1, 1, MAT_WATER, true},
        {"water against solid", 1, 0, MAT_WATER, false},
    };
    for(const visibilitycase &c : cases)
    {
        SCOPED_TRACE(c.what);
        newworld(1024, emptyedges);
        octnode &a = octreeroot[0], &b = octreeroot[1];
        setedges(a, c.mine == 1 ? emptyedges : solidedges);
        if(c.mine == 2) a.edgewords[2] = 0x40404040;
        a.material = c.mine == 1 ? MAT_WATER : MAT_AIR;
        setedges(b, c.neighbour == 0 || c.neighbour >= 3 ? solidedges : emptyedges);
        if(c.neighbour == 7) b.edges[8] = b.edges[10] = 0x60;
        if(c.neighbour == 2) b.material = MAT_GLASS;
        if(c.neighbour >= 3 && c.neighbour <= 5)
        {
            b.children = allocchildren(solidedges);
            if(c.neighbour == 4) setedges(b.children[2], emptyedges);   // x bit 0
            if(c.neighbour == 5) setedges(b.children[3], emptyedges);   // x bit 1
        }
        if(c.neighbour == 6) b.edgewords[2] = 0x40404040;
        EXPECT_EQ(isfacevisible(a, 1, ivec3{0, 0, 0}, 512, c.mat), c.visible);
    }
}

TEST_F(Geometry, FacesOnTheWorldBorder)
{
    newworld(1024, emptyedges);
    octnode &n = octreeroot[6];   // origin (0, 512, 512)
    int faces[6];
    int count = worldborderfaces(n, ivec3{0, 512, 512}, 512, faces);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(faces[0], 0);
    EXPECT_EQ(faces[1], 3);
    EXPECT_EQ(faces[2], 5);
    setedges(n, solidedges);
    EXPECT_EQ(worldborderfaces(n, ivec3{0, 512, 512}, 512, faces), 0);
    // a face at the world's edge is never hidden by a neighbour
    EXPECT_FALSE(isfacevisible(n, 0, ivec3{0, 512, 512}, 512));
}

TEST(GeometryTexture, TexturedFaceOfCollapsedEdgePairs)
{
    octnode *array = allocchildren(solidedges);
    octnode &n = array[0];
    EXPECT_EQ(texturedface(n, 0), 0);
    // the y edges at x 0 collapsed at 8 (bytes 4 and 5 of face 0)
    n.edges[4] = n.edges[5] = 0x88;
    EXPECT_EQ(texturedface(n, 0), 2);
    n.edges[4] = n.edges[5] = 0x00;
    EXPECT_EQ(texturedface(n, 0), 3);
    freechildren(array);
}

TEST(GeometryPolygons, ClipToASquareKeepsWhatLiesInside)
{
    const facepoint big[4] = {{0, 0}, {0, 8}, {8, 8}, {8, 0}};
    facepoint out[24];
    // a quarter of the polygon: the square's own corners
    EXPECT_EQ(clipfacepolygon(big, 4, 0, 0, 2, out), 4);
    // a square wholly outside leaves nothing
    EXPECT_EQ(clipfacepolygon(big, 4, 10, 10, 2, out), 0);
    // a triangle across a square: its inside vertex, two crossings and the covered corner
    const facepoint triangle[3] = {{2, 2}, {2, 20}, {20, 2}};
    int n = clipfacepolygon(triangle, 3, 0, 0, 4, out);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(insidefacepolygon(triangle, 3, out, n));
}

TEST_F(Geometry, OldEdgesOfFlatShapesConvertToThemselves)
{
    newworld(1024, emptyedges);
    octnode &box = octreeroot[0];
    setedges(box, solidedges);
    box.edgewords[2] = 0x40404040;   // height 4 of 8
    octnode &ramp = octreeroot[1];
    setedges(ramp, solidedges);
    ramp.edges[8] = ramp.edges[10] = 0x40;   // the old form: the surface crosses x 0 at height 4
    repairoldedges();
    EXPECT_STREQ(consolelines()[0].text, "WARNING: old map, use savecurrentmap");
    EXPECT_EQ(box.edgewords[0], solidedges);
    EXPECT_EQ(box.edgewords[2], 0x40404040u);
    EXPECT_EQ(ramp.edges[8], 0x40);
    EXPECT_EQ(ramp.edges[9], 0x80);
    EXPECT_TRUE(isempty(octreeroot[2]));
}
