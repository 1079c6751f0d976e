// A closed room drawn at 800 by 600 and read back: wherever two faces meet
// (inside one vertex array or across two), no pixel of the sky behind the
// walls shows through the seam.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"
#include "support/tinyworld.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

const int W = 800, H = 600;

struct SeamFrame : tinyworldtest
{
    void SetUp() override
    {
        openglwindow(W, H);
        tinyworldtest::SetUp();
        player = standingbody(vec3{512, 512, 600});
        localplayer = &player;
        viewcamera = &player;
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        hidehud = 0;
        tinyworldtest::TearDown();
    }
    void solid(int x, int y, int z)
    {
        octnode &n = findnode(x, y, z, 64);
        setedges(n, solidedges);
    }
    // A new map's floor with walls of 64 around 256..768 up to z 704, a
    // ceiling over them at 704, a block on the floor and a pool of 128
    // sunk into it; baked with two lights when bake is set (the bake
    // merges what it can into larger leaves first).
    void buildroom(bool bake)
    {
        linkgeneratedpackages();
        createnewmap(10, true);
        for(int x = 256; x < 768; x += 64)
            for(int z = 512; z < 704; z += 64)
            {
                solid(x, 256, z);
                solid(x, 704, z);
                solid(256, x, z);
                solid(704, x, z);
            }
        for(int x = 256; x < 768; x += 64)
            for(int y = 256; y < 768; y += 64) solid(x, y, 704);
        solid(448, 448, 512);
        for(int x = 448; x < 576; x += 64)
            for(int y = 320; y < 448; y += 64) setedges(findnode(x, y, 448, 64), emptyedges);
        refresh();
        if(bake)
        {
            module.add(ENT_LIGHT, 400, 400, 600, 400, 255, 200, 160);
            module.add(ENT_LIGHT, 620, 600, 560, 300, 120, 160, 255);
            runscript("calclight -2");
        }
        else recalc();
        hidehud = 1;
        frame();
    }
    std::vector<unsigned char> frame()
    {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        renderframe(W, H, 60);
        glFinish();
        return readframe();
    }
    // The pixels of the frame just drawn that no world face covers (the
    // sky writes no depth), rows from the top. The two outermost rows and
    // columns are left out: where an edge of the room leaves the frame,
    // the rasteriser's cut of its triangles at the frame's border can miss
    // a pixel there (it moves with the border, not with the world).
    std::vector<int> holes()
    {
        std::vector<float> depth(size_t(W) * H);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        std::vector<int> out;
        for(int y = 2; y < H - 2; y++)
            for(int x = 2; x < W - 2; x++)
                if(depth[size_t(H - 1 - y) * W + x] >= 1.0f) out.push_back(y * W + x);
        return out;
    }
    void look(const vec3 &eye, float yaw, float pitch)
    {
        player = standingbody(eye);
        player.yaw = yaw;
        player.pitch = pitch;
    }
};

// Writes the frame with the hole pixels green to MORVELT_SEAM_IMAGES/name.ppm
// when that folder is given, to look at.
void writeholes(const char *name, const std::vector<unsigned char> &rgb, const std::vector<int> &holes)
{
    const char *dir = getenv("MORVELT_SEAM_IMAGES");
    if(!dir) return;
    std::vector<unsigned char> image = rgb;
    for(int h : holes)
    {
        image[size_t(h) * 3] = 0;
        image[size_t(h) * 3 + 1] = 255;
        image[size_t(h) * 3 + 2] = 0;
    }
    std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) return;
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
}

// Rooms whose faces meet larger ones: the ceiling over x 512..640,
// y 384..512 made one leaf of 128 while its neighbours across x 512 (the
// next root array) stay leaves of 64; the same room baked (the bake merges
// the middle of the ceiling into leaves of 128 beside leaves of 64); and
// that with water in the pool. The floor beside the pool is split into
// leaves of 64 up to 512 in all of them. From a spread of eyes looking at
// those edges (the first from below the ceiling's seam at x 512, the
// second from under the water) every pixel of every frame is covered by a
// face.
TEST_F(SeamFrame, NoSkyShowsThroughTheEdgesOfLargerFaces)
{
    REQUIRE_GL();
    ASSERT_EQ(screenwidth, W);
    struct
    {
        bool bake, water;
    } rooms[] = {{false, false}, {true, false}, {true, true}};
    for(const auto &room : rooms)
    {
        SCOPED_TRACE(room.bake + 2 * room.water);
        buildroom(room.bake);
        if(!room.bake)
        {
            octnode &merged = findnode(512, 384, 640, 128);
            ASSERT_TRUE(remipnode(merged, ivec3{512, 384, 640}, 64));
            ASSERT_EQ(merged.children, nullptr);
        }
        if(room.water)
        {
            for(int x = 448; x < 576; x += 64)
                for(int y = 320; y < 448; y += 64) findnode(x, y, 448, 64).material = MAT_WATER;
        }
        refresh();
        recalc();
        unsigned int seed = 7;
        auto random = [&](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * float(seed >> 8) / 16777216.0f;
        };
        int total = 0;
        std::string where;
        for(int k = 0; k < 120; k++)
        {
            // an eye in the open, a few units from any face (not in the block)
            vec3 eye;
            do eye = vec3{random(330, 690), random(330, 690), random(530, 695)};
            while(eye.x > 444 && eye.x < 516 && eye.y > 444 && eye.y < 516 && eye.z < 580);
            // along the ceiling's edges at x 512 and 384, then along the
            // floor's at y 512 and 448
            vec3 at{k & 1 ? 384.0f : 512.0f, random(320, 704), 704};
            if(k >= 60) at = k & 1 ? vec3{random(320, 704), 512, 512} : vec3{random(448, 576), 448, 512};
            if(k == 0) eye = vec3{512, 400, 600}, at = vec3{512.3f, 428, 704};
            if(k == 1) eye = vec3{512, 420, 490}, at = vec3{512, 500, 704};
            float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
            look(eye, std::atan2(dx, -dy) / 0.017453292f, std::atan2(dz, std::sqrt(dx * dx + dy * dy)) / 0.017453292f);
            // the second frame: the first one's queries have settled
            frame();
            std::vector<unsigned char> rgb = frame();
            std::vector<int> h = holes();
            if(h.empty()) continue;
            total += int(h.size());
            char line[64];
            snprintf(line, sizeof(line), " view %d: (%d, %d)", k, h[0] % W, h[0] / W);
            where += line;
            char name[32];
            snprintf(name, sizeof(name), "room%d_view%d", room.bake + 2 * room.water, k);
            writeholes(name, rgb, h);
        }
        EXPECT_EQ(total, 0) << where;
    }
}

} // namespace
