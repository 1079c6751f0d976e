// Whole frames drawn into a real GL window, read back: a new map, a generated
// room with lights, water and particles, and the frame's screenshot against
// a stored image.
//
// The stored image tests/images/frame_expected.ppm is the room's screenshot
// averaged over 8 by 8 pixel blocks (80 by 60, binary PPM). It is made by
// this test: run it once with MORVELT_WRITE_FRAME_IMAGE=1 set, under
// scripts/xvfb.sh, e.g.
//   MORVELT_WRITE_FRAME_IMAGE=1 scripts/xvfb.sh build/tests/frame_gl_test
// and commit the file it writes; do so again whenever the room or the
// drawing changes on purpose.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/world/mapfile.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"
#include "support/rendertest.h"
#include "support/tinyworld.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const int W = 640, H = 480;
const int block = 8, BW = W / block, BH = H / block;

struct FrameDrawing : tinyworldtest
{
    void SetUp() override
    {
        tinyworldtest::SetUp();
        player = standingbody(vec3{512, 512, 600});
        localplayer = &player;
        viewcamera = &player;
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        hidehud = 0;
        hidestats = 0;
        waterfog = 150;
        loadparticletextures();   // empties the particle lists
        tinyworldtest::TearDown();
    }
    void loadgeneratedsky()
    {
        linkgeneratedpackages();
        loadsky("morvelt/sky");
    }
    // A new map of 1024 (floor at z 512) through the shipped settings, the
    // player standing on its floor looking along -y.
    void newmap()
    {
        linkgeneratedpackages();
        createnewmap(10, true);
        player = standingbody(vec3{512, 900, 512 + 14});
    }
    // Clears to magenta (a colour nothing in the scenes has), draws a frame
    // and returns it, rows from the top.
    std::vector<unsigned char> frame()
    {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        renderframe(W, H, 60);
        glFinish();
        return readframe();
    }
    // Advances the clock past every console line so far: none is drawn. The
    // clock only moves forwards, so no line is ever young again.
    void ageconsole() { enginemillis += 40000; }
    // The sky box alone in the frame's projection, filling the window.
    std::vector<unsigned char> skyonly()
    {
        frameview v = computeframeview(W, H, false, enginemillis);
        setprojection(v.fovy, v.aspect, v.farplane);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        bindshader(baseshader);
        skypass(v.farplane, false, 0, false);
        glFinish();
        return readframe();
    }
};

float depthat(int x, int y)
{
    float d = 0;
    glReadPixels(x, H - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

rgbpixel pixelof(const std::vector<unsigned char> &f, int x, int y)
{
    const unsigned char *p = &f[(size_t(y) * W + x) * 3];
    return {p[0], p[1], p[2]};
}

bool magenta(const rgbpixel &p)
{
    return p.r > 240 && p.g < 15 && p.b > 240;
}

// A BMP file as RGB rows from the top; empty when it cannot be read.
std::vector<unsigned char> loadbmp(const char *path, int &w, int &h)
{
    std::vector<unsigned char> rgb;
    SDL_Surface *s = SDL_LoadBMP(path);
    if(!s) return rgb;
    SDL_PixelFormat f = {};
    f.BitsPerPixel = 24;
    f.BytesPerPixel = 3;
    f.Rmask = 0x0000FF, f.Gmask = 0x00FF00, f.Bmask = 0xFF0000;
    f.Rshift = 0, f.Gshift = 8, f.Bshift = 16;
    SDL_Surface *c = SDL_ConvertSurface(s, &f, SDL_SWSURFACE);
    SDL_FreeSurface(s);
    if(!c) return rgb;
    w = c->w, h = c->h;
    rgb.resize(size_t(w) * h * 3);
    for(int y = 0; y < h; y++)
        memcpy(&rgb[size_t(y) * w * 3], static_cast<unsigned char *>(c->pixels) + y * c->pitch, size_t(w) * 3);
    SDL_FreeSurface(c);
    return rgb;
}

// Each block of block x block pixels replaced by its mean colour.
std::vector<unsigned char> blockmeans(const std::vector<unsigned char> &rgb)
{
    std::vector<unsigned char> out(size_t(BW) * BH * 3);
    for(int by = 0; by < BH; by++)
        for(int bx = 0; bx < BW; bx++)
            for(int c = 0; c < 3; c++)
            {
                int sum = 0;
                for(int y = 0; y < block; y++)
                    for(int x = 0; x < block; x++) sum += rgb[((size_t(by) * block + y) * W + bx * block + x) * 3 + c];
                out[(size_t(by) * BW + bx) * 3 + c] = (unsigned char)((sum + block * block / 2) / (block * block));
            }
    return out;
}

bool writeppm(const std::string &path, const std::vector<unsigned char> &rgb)
{
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", BW, BH);
    bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return fclose(f) == 0 && ok;
}

std::vector<unsigned char> readppm(const std::string &path)
{
    std::vector<unsigned char> rgb;
    FILE *f = fopen(path.c_str(), "rb");
    if(!f) return rgb;
    int w = 0, h = 0, max = 0;
    if(fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && w == BW && h == BH && max == 255 && fgetc(f) == '\n')
    {
        rgb.resize(size_t(w) * h * 3);
        if(fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) rgb.clear();
    }
    fclose(f);
    return rgb;
}

// Progress bars show only once the world has rebuilt after an edit; from
// then on a map load draws them over its loading screen.
TEST_F(FrameDrawing, AMapLoadAfterAnEditsRebuildDrawsItsProgressBars)
{
    REQUIRE_GL();
    showprogress = false;   // as the program starts
    newmap();
    selection sel = {};
    sel.ent = -1;
    sel.origin = ivec3{512, 512, 448};
    sel.size = ivec3{1, 1, 1};
    sel.grid = 64;
    sel.orient = 5;
    rebuildafteredit(sel);
    EXPECT_TRUE(showprogress);
    mkdir("packages/base", 0700);
    ASSERT_TRUE(writemapfile("progressbars", true));
    readmapfile("progressbars");
    // the last bar drawn stays in the back buffer: its row (85..128 on
    // screen) right of the loading screen's logo has the bar's colours
    rgbpixel bar = readpixel(600, 100);
    EXPECT_TRUE(bar == (rgbpixel{0, 0, 204}) || bar == (rgbpixel{0, 128, 255}))
        << int(bar.r) << " " << int(bar.g) << " " << int(bar.b);
    showprogress = false;
}

// The smoothed normals computed before a bake show their bar when the bake's
// timer asks, at the faces counted so far (none at the first check).
TEST_F(FrameDrawing, NormalsShowTheirBarWhenTheBakePolls)
{
    REQUIRE_GL();
    newmap();
    for(int i = 0; i < 2; i++)
    {
        begin2d(0, 0, 0);
        SDL_GL_SwapBuffers();
    }
    showprogress = true;
    requestlightpoll();
    computenormals();
    showprogress = false;
    clearnormals();
    EXPECT_EQ(readpixel(300, 100), (rgbpixel{0, 0, 204}));
    // the caption in white from (70, 288) / 3
    int caption = 0;
    for(int y = 96; y < 118; y++)
        for(int x = 23; x < 200; x++)
        {
            rgbpixel p = readpixel(x, y);
            caption += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(caption, 40);
}

// The child runs this test alone in a fresh process (the threadsafe style),
// where no sky was ever loaded.
TEST_F(FrameDrawing, DeathBeforeAnySkyEndsTheProcess)
{
    REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(renderframe(W, H, 60), "no skybox");
}

TEST_F(FrameDrawing, FrameRaisesNoErrorAndDrawsTheCrosshairAtTheCentre)
{
    REQUIRE_GL();
    loadgeneratedsky();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    extravertcount = 12345;
    renderframe(640, 480, 60.5f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // reset by the frame, then counted by what it drew (at least the crosshair)
    EXPECT_LT(extravertcount, 12345);
    EXPECT_GE(extravertcount, 4);
    int lit = 0;
    for(int y = 236; y <= 244; y++)
        for(int x = 316; x <= 324; x++)
        {
            rgbpixel p = readpixel(x, y);
            if(p.r + p.g + p.b > 30) lit++;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(viewcamera, &player);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(FrameDrawing, UnderWaterTheImageIsTinted)
{
    REQUIRE_GL();
    loadgeneratedsky();
    placeleaf(512, 512, 512, 128, emptyedges, MAT_WATER);
    EXPECT_TRUE(cameraunderwater());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderframe(640, 480, 60);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    rgbpixel p = readpixel(600, 300);
    EXPECT_NEAR(p.r, 255 * 20 / 102, 3);
    EXPECT_NEAR(p.b, 255 * 80 / 102, 3);
}

TEST_F(FrameDrawing, NewMapShowsSkyAboveFloorAndTheOverlayWhereItBelongs)
{
    REQUIRE_GL();
    newmap();
    // the shipped settings loaded the sky: the frame's "no skybox" cannot fire
    for(int i = 0; i < 6; i++) ASSERT_NE(skytexture(i), fallbacktexture) << i;
    ageconsole();
    hidehud = 1;
    std::vector<unsigned char> bare = frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // nothing left undrawn; the sky (no depth written) above, the floor below
    int undrawn = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++) undrawn += magenta(pixelof(bare, x, y));
    EXPECT_EQ(undrawn, 0);
    // the floor (depth written) below the horizon
    for(int x : {5, 320, 635})
        for(int y : {300, 420, 477}) EXPECT_LT(depthat(x, y), 1.0f) << x << "," << y;
    // the sky box above it: the top rows are those of the box drawn alone,
    // the bottom ones are not
    std::vector<unsigned char> sky = skyonly();
    int skyrows = 0, floorrows = 0;
    for(int y = 0; y < 200; y++)
        for(int x = 0; x < W; x++)
        {
            rgbpixel a = pixelof(bare, x, y), b = pixelof(sky, x, y);
            skyrows += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6;
        }
    for(int y = 300; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            rgbpixel a = pixelof(bare, x, y), b = pixelof(sky, x, y);
            floorrows += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
        }
    EXPECT_EQ(skyrows, 0);
    EXPECT_GT(floorrows, (H - 300) * W * 9 / 10);

    // The same frame with the 2D overlay and one fresh console line: only the
    // crosshair at the centre, the line at the top left and the frame rate at
    // the bottom right differ.
    printconsole("frame line");
    hidehud = 0;
    std::vector<unsigned char> shown = frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int centre = 0, line = 0, rate = 0, elsewhere = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            rgbpixel a = pixelof(bare, x, y), b = pixelof(shown, x, y);
            if(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 24) continue;
            // the crosshair: 15 text units each way, 5 pixels
            if(std::abs(x - 320) <= 6 && std::abs(y - 240) <= 6) centre++;
            // one line at (32, 32) of a space three times the screen: from
            // (10, 10), one 64-unit row high
            else if(y >= 10 && y <= 33 && x >= 10 && x < 200) line++;
            // "fps 60" at (3w - 320, 3h - 100)
            else if(y >= 446 && x >= 533) rate++;
            else elsewhere++;
        }
    EXPECT_GT(centre, 20);
    EXPECT_GT(line, 40);
    EXPECT_GT(rate, 20);
    EXPECT_EQ(elsewhere, 0);
    // nothing of the line's text left of x 10 or above y 10
    int leftofline = 0;
    for(int y = 0; y < 40; y++)
        for(int x = 0; x < 10; x++) leftofline += !(pixelof(bare, x, y) == pixelof(shown, x, y));
    for(int y = 0; y < 10; y++)
        for(int x = 0; x < 200; x++) leftofline += !(pixelof(bare, x, y) == pixelof(shown, x, y));
    EXPECT_EQ(leftofline, 0);
}

// The room: a new map's floor, walls of 64 around 256..768, a pool of 128
// square sunk 64 into the floor, two lights baked; the camera above its
// south wall looking down at the pool.
struct RoomFrame : FrameDrawing
{
    void buildroom()
    {
        newmap();
        for(int x = 256; x < 768; x += 64)
            for(int z = 512; z < 704; z += 64)
            {
                solid(x, 256, z);
                solid(x, 704, z);
                solid(256, x, z);
                solid(704, x, z);
            }
        solid(448, 448, 512);   // a block on the floor, for the lights to shade
        for(int x = 448; x < 576; x += 64)
            for(int y = 320; y < 448; y += 64)
            {
                octnode &n = findnode(x, y, 448, 64);
                setedges(n, emptyedges);
            }
        refresh();
        module.add(ENT_LIGHT, 400, 400, 600, 400, 255, 200, 160);
        module.add(ENT_LIGHT, 620, 600, 560, 300, 120, 160, 255);
        runscript("calclight -2");
        player = standingbody(vec3{512, 760, 700});
        player.pitch = -40;
        // the bake's loading screen leaves depth testing off and blending on,
        // as it does for the program's first frame after it: one frame
        // settles that before the frames the tests compare
        frame();
    }
    void solid(int x, int y, int z)
    {
        octnode &n = findnode(x, y, z, 64);
        setedges(n, solidedges);
    }
    void flood(int material)
    {
        for(int x = 448; x < 576; x += 64)
            for(int y = 320; y < 448; y += 64) findnode(x, y, 448, 64).material = (unsigned char)material;
        refresh();
        recalc();
    }
    // Particles that stand still (no time passes in these frames) near the
    // middle of the view.
    void addparticles()
    {
        frametime = 0;
        seedrandom(11);
        sprayparticles(6, 12, 100000, vec3{560, 560, 560});
        for(int i = 0; i < 6; i++) addparticle(vec3{420.0f + 16 * i, 600, 540}, vec3{0, 0, 0}, 100000, 4);
    }
};

TEST_F(RoomFrame, LitRoomWithWaterAndParticlesIsDrawnAndWaterTintsThePool)
{
    REQUIRE_GL();
    buildroom();
    EXPECT_GT(lightmappages.length(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ageconsole();
    hidehud = 1;
    frametime = 0;
    std::vector<unsigned char> dry = frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    flood(MAT_WATER);
    std::vector<unsigned char> wet = frame();

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Where the water lies it moves each pixel towards its own colour
    // (blue-green, whichever way it is drawn: waves or a reflection): blue
    // gains on red there.
    int tinted = 0, changed = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            rgbpixel a = pixelof(dry, x, y), b = pixelof(wet, x, y);
            if(a == b) continue;
            changed++;
            tinted += (b.b - b.r) > (a.b - a.r);
        }
    EXPECT_GT(changed, 1000);
    EXPECT_GT(tinted, changed * 3 / 4);
    // and the same with particles in front
    addparticles();
    std::vector<unsigned char> full = frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int particlepixels = 0, undrawn = 0;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            particlepixels += !(pixelof(full, x, y) == pixelof(wet, x, y));
            undrawn += magenta(pixelof(full, x, y));
        }
    EXPECT_GT(particlepixels, 200);
    EXPECT_EQ(undrawn, 0);
}

TEST_F(RoomFrame, ScreenshotMatchesTheStoredImage)
{
    REQUIRE_GL();
    buildroom();
    ageconsole();
    addparticles();
    frame();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    enginemillis++;   // a name no earlier screenshot of this process has
    screenshot();
    fixedstring name;
    formatfixed(name, "screenshot_%d.bmp", enginemillis);
    int w = 0, h = 0;
    std::vector<unsigned char> shot = loadbmp(name, w, h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    // the file holds the frame buffer as it is, top row first
    EXPECT_EQ(shot, readframe());
    std::vector<unsigned char> means = blockmeans(shot);
    std::string expectedpath = sourcefile("tests/images/frame_expected.ppm");
    if(getenv("MORVELT_WRITE_FRAME_IMAGE"))
    {
        ASSERT_TRUE(writeppm(expectedpath, means)) << expectedpath;
        printf("wrote %s\n", expectedpath.c_str());
    }
    std::vector<unsigned char> expected = readppm(expectedpath);
    ASSERT_EQ(expected.size(), means.size()) << "cannot read " << expectedpath;
    // small differences of rasterisation are allowed: each block within 16
    // a channel, the whole within 2 on average
    int worst = 0;
    long total = 0;
    for(size_t i = 0; i < means.size(); i++)
    {
        int d = std::abs(int(means[i]) - int(expected[i]));
        worst = std::max(worst, d);
        total += d;
    }
    EXPECT_LE(worst, 16);
    EXPECT_LE(double(total) / means.size(), 2.0) << "block means differ from " << expectedpath
                                                  << " (see the top of this file to make it again)";
}

} // namespace

namespace
{

// Switches the frame to the fixed-function path (0) or the program path (1)
// while it lives; the programs stay compiled.
struct renderpath
{
    int saved = shaderpath;

    explicit renderpath(int path) { use(path); }
    ~renderpath() { use(saved); }
    static void use(int path)
    {
        shaderpath = path;
        if(path)
        {
            glEnable(GL_VERTEX_PROGRAM_ARB);
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
            bindshader(baseshader);
            setfog(glIsEnabled(GL_FOG) != GL_FALSE);
        }
        else
        {
            glDisable(GL_VERTEX_PROGRAM_ARB);
            glDisable(GL_FRAGMENT_PROGRAM_ARB);
        }
    }
};

struct rgbmean
{
    double r, g, b;
};

// The mean colour of a frame's rectangle [x0, x1) x [y0, y1).
rgbmean meanof(const std::vector<unsigned char> &f, int x0, int y0, int x1, int y1)
{
    double s[3] = {0, 0, 0};
    for(int y = y0; y < y1; y++)
        for(int x = x0; x < x1; x++)
            for(int c = 0; c < 3; c++) s[c] += f[(size_t(y) * W + x) * 3 + c];
    double n = double(x1 - x0) * (y1 - y0);
    return {s[0] / n, s[1] / n, s[2] / n};
}

// Each channel of b within 5 % of a's (and 2 levels for dark channels).
void expectalike(const rgbmean &a, const rgbmean &b)
{
    EXPECT_NEAR(a.r, b.r, std::max(2.0, a.r * 0.05));
    EXPECT_NEAR(a.g, b.g, std::max(2.0, a.g * 0.05));
    EXPECT_NEAR(a.b, b.b, std::max(2.0, a.b * 0.05));
}

} // namespace

// The same view drawn on both paths gives the floor the same mean colour:
// full-bright (a new map whose floor slot gets an image no frame has loaded
// yet, so the first fixed-path frame loads it in the middle of the geometry
// pass) and baked (the lit room). Full-bright shows the texture's own colour.
TEST_F(RoomFrame, FixedAndProgramPathsLightTheFloorAlike)
{
    REQUIRE_GL();
    if(!shaderpath) GTEST_SKIP() << "no program path on this GL";
    const rgbpixel own = {60, 180, 140};
    for(bool baked : {false, true})
    {
        SCOPED_TRACE(baked ? "baked" : "full-bright");
        if(baked) buildroom();
        else
        {
            newmap();
            // a name no earlier test of this process has loaded
            static int fresh = 0;
            fixedstring name;
            formatfixed(name, "frametest/floor%d_%d.tga", int(getpid()), fresh++);
            mkdir("packages/frametest", 0700);
            std::vector<unsigned char> rgb;
            for(int i = 0; i < 16 * 16; i++)
                rgb.insert(rgb.end(), {(unsigned char)own.r, (unsigned char)own.g, (unsigned char)own.b});
            writetestTGA((std::string("packages/") + name).c_str(), 16, 16, 24, rgb);
            fixedstring script;
            formatfixed(script, "texturereset; setshader stdworld; texture 0 \"%s\"", name);
            runscript(script);
            player.pitch = -20;
        }
        ageconsole();
        hidehud = 1;
        rgbmean first, second, program;
        {
            renderpath fixed(0);
            std::vector<unsigned char> f = frame();
            first = meanof(f, 100, 380, 540, 470);
            f = frame();
            second = meanof(f, 100, 380, 540, 470);
        }
        std::vector<unsigned char> f = frame();
        program = meanof(f, 100, 380, 540, 470);
        expectalike(second, first);
        expectalike(second, program);
        if(!baked) expectalike(rgbmean{double(own.r), double(own.g), double(own.b)}, second);
    }
}

// Fog does not reach the sky: under a red fog close enough to redden the far
// floor, the top rows of a new map's frame keep the sky box's own colours
// (blue-white gradients), on both paths alike.
TEST_F(FrameDrawing, SkyKeepsItsOwnColoursUnderARedFogOnBothPaths)
{
    REQUIRE_GL();
    newmap();
    ageconsole();
    hidehud = 1;
    int savedcolour = fogcolour, savedfog = fog;
    fogcolour = 0xFF2000;
    fog = 300;
    std::vector<rgbmean> skies;
    for(int path : {1, 0})
    {
        if(path && !shaderpath) continue;
        SCOPED_TRACE(path ? "program path" : "fixed-function path");
        renderpath use(path);
        std::vector<unsigned char> f = frame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // every pixel of the top rows within the sky images' colours
        int outside = 0;
        for(int y = 0; y < 150; y++)
            for(int x = 0; x < W; x++)
            {
                rgbpixel p = pixelof(f, x, y);
                outside += p.r < 85 || p.r > 215 || p.g < 135 || p.g > 225 || p.b < 205 || p.b > 245;
            }
        EXPECT_EQ(outside, 0);
        skies.push_back(meanof(f, 0, 0, W, 150));
        // the floor just below the horizon, past the fog's end, is the fog's red
        rgbmean far = meanof(f, 0, 250, W, 262);
        EXPECT_GT(far.r, 200);
        EXPECT_LT(far.b, 40);
    }
    if(skies.size() == 2) expectalike(skies[0], skies[1]);
    fogcolour = savedcolour;
    fog = savedfog;
}
