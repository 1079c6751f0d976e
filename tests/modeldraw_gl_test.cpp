// Models drawn through a real GL context and read back: an md2 and an md3 of
// our own, and the real models of assimp-testmodels and openarena-081-players
// where they are installed. The camera is orthographic, looking along +y with
// z up, so a model's projected box is its vertices' x and z range.
#include "engine/model/md2.h"
#include "engine/model/md3.h"
#include "engine/model/modelvec.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"
#include "command.h"
#include "console.h"
#include "support/modelfiles.h"
#include "support/rendertest.h"

#include <SDL.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace
{

// A PNG of 8-bit RGB pixels, rows from the top.
void writetestPNG(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb)
{
    auto be32 = [](bytes &b, uint32_t v) {
        for(int i = 3; i >= 0; i--) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char *type, const bytes &data) {
        be32(out, uint32_t(data.size()));
        bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    bytes header;
    be32(header, uint32_t(width));
    be32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    bytes raw;
    for(int y = 0; y < height; y++)
    {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + size_t(y) * width * 3, rgb.begin() + size_t(y + 1) * width * 3);
    }
    uLongf size = compressBound(uLong(raw.size()));
    bytes packed(size);
    ASSERT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", bytes());
    writebytes(path, out);
}

// 64 x 64, four solid 32 x 32 quadrants: top left, top right, bottom left,
// bottom right.
std::vector<unsigned char> quadrants(const rgbpixel (&c)[4])
{
    std::vector<unsigned char> rgb;
    for(int y = 0; y < 64; y++)
        for(int x = 0; x < 64; x++)
        {
            const rgbpixel &p = c[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
            rgb.insert(rgb.end(), {(unsigned char)p.r, (unsigned char)p.g, (unsigned char)p.b});
        }
    return rgb;
}

const rgbpixel red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, yellow = {255, 255, 0};
const rgbpixel background = {255, 0, 255};
const float halfwidth = 50;   // world units from the centre to the left edge of the window

// Orthographic, 6.4 pixels a unit, looking along +y with z up; no fog, a
// clear frame and depth buffer.
void modelcamera()
{
    float halfheight = halfwidth * screenheight / screenwidth;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-halfwidth, halfwidth, -halfheight, halfheight, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glFogf(GL_FOG_START, 1e5f);
    glFogf(GL_FOG_END, 2e5f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A model vertex placed as model::draw places it: rotated by pitch about
// (0, -1, 0), then by yaw + 180 about z, then moved to the position.
vec3 placed(const vec3 &v, const vec3 &at, float yaw, float pitch)
{
    float p = pitch * float(M_PI / 180), cp = cosf(p), sp = sinf(p);
    vec3 a = {v.x * cp - v.z * sp, v.y, v.x * sp + v.z * cp};
    float y = (yaw + 180) * float(M_PI / 180), cy = cosf(y), sy = sinf(y);
    return vecadd(vec3{a.x * cy - a.y * sy, a.x * sy + a.y * cy, a.z}, at);
}

// Window pixel of a world point (x from the left, y from the top).
void topixel(const vec3 &w, float &px, float &py)
{
    float scale = screenwidth / (2 * halfwidth);
    px = (w.x + halfwidth) * scale;
    py = screenheight / 2.0f - w.z * scale;
}

struct pixelbox
{
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;   // inclusive
    int count = 0;
    bool empty() const { return x2 < 0; }
};

// The pixels whose centres the vertices' projected box holds.
pixelbox predictedbox(const std::vector<vec3> &vertices, const vec3 &at, float yaw, float pitch)
{
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    for(const vec3 &v : vertices)
    {
        float px, py;
        topixel(placed(v, at, yaw, pitch), px, py);
        x1 = fminf(x1, px), y1 = fminf(y1, py), x2 = fmaxf(x2, px), y2 = fmaxf(y2, py);
    }
    pixelbox b;
    b.x1 = int(ceilf(x1 - 0.5f)), b.y1 = int(ceilf(y1 - 0.5f));
    b.x2 = int(floorf(x2 - 0.5f)), b.y2 = int(floorf(y2 - 0.5f));
    return b;
}

// The box of every pixel that is not the background.
pixelbox drawnbox(const std::vector<unsigned char> &frame)
{
    pixelbox b;
    for(int y = 0; y < screenheight; y++)
        for(int x = 0; x < screenwidth; x++)
        {
            const unsigned char *p = &frame[(size_t(y) * screenwidth + x) * 3];
            if(rgbpixel{p[0], p[1], p[2]} == background) continue;
            b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y), b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
            b.count++;
        }
    return b;
}

// The drawn pixels stay inside the predicted box and reach its edges (thin
// parts of a real mesh may miss the outermost pixel centres).
void expectcovers(const pixelbox &drawn, const pixelbox &predicted, int slack, const char *what)
{
    ASSERT_FALSE(drawn.empty()) << what << ": nothing drawn";
    ASSERT_FALSE(predicted.empty()) << what;
    EXPECT_GE(drawn.x1, predicted.x1 - 1) << what;
    EXPECT_GE(drawn.y1, predicted.y1 - 1) << what;
    EXPECT_LE(drawn.x2, predicted.x2 + 1) << what;
    EXPECT_LE(drawn.y2, predicted.y2 + 1) << what;
    EXPECT_LE(drawn.x1, predicted.x1 + slack) << what;
    EXPECT_LE(drawn.y1, predicted.y1 + slack) << what;
    EXPECT_GE(drawn.x2, predicted.x2 - slack) << what;
    EXPECT_GE(drawn.y2, predicted.y2 - slack) << what;
}

void drawat(const char *name, int anim, int textureslot, const vec3 &at, float yaw, float pitch,
            animbody *body = nullptr)
{
    vec3 colour = {1, 1, 1}, direction = {0, -1, 0};
    // A body is lit where it stands; the test worlds have no lights, so a
    // minimum light of 1 keeps its skin at full colour.
    drawmodel(colour, direction, name, anim, 0, textureslot, at.x, at.y, at.z, yaw, pitch, 100, 0, body, 0,
              body ? 1.0f : 0.0f);
}

// A 40 x 40 square in the x-z plane, its corners' texture coordinates the
// corners of the skin: one strip, two frames (the second as the first).
bytes squarefile()
{
    md2build m;
    m.numvertices = 4;
    m.numtriangles = 2;
    md2build::frame f = {{4, 4, 4}, {0, 0, 0}, {0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 40, 0, 40, 0, 40, 0}};
    m.frames = {f, f};
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    m.glcommands.push_back(4);
    for(int i = 0; i < 4; i++)
    {
        int32_t word;
        memcpy(&word, &st[i][0], 4);
        m.glcommands.push_back(word);
        memcpy(&word, &st[i][1], 4);
        m.glcommands.push_back(word);
        m.glcommands.push_back(i);
    }
    m.end();
    return md2bytes(m);
}

class ModelDrawGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GL();
        for(const char *f : {"packages/models/glsquare", "packages/models/glshaded", "packages/models/glplain",
                             "packages/models/glshiny", "packages/models/glparts", "packages/models/glsydney",
                             "packages/models/glsydneyswap", "packages/models/glgrid",
                             "packages/glmodels"})
            std::filesystem::create_directories(f);
        enginemillis = 0;
        extravertcount = extraarrayvertcount = 0;
    }
    void TearDown() override
    {
        freeallmodels();
        glGetError();
    }
};

// Lit white with ambient 1 and no specular, the per-vertex model shader
// leaves every pixel the skin's own colour.
const char *plainlight = "mdlspec -1; mdlambient 100\n";

TEST_F(ModelDrawGL, Md2SquareFromItsBufferAndInImmediateMode)
{
    const rgbpixel skin[4] = {red, green, blue, yellow};
    writebytes("packages/models/glsquare/tris.md2", squarefile());
    writetestPNG("packages/models/glsquare/skin.png", 64, 64, quadrants(skin));
    writetext("packages/models/glsquare/md2.cfg", std::string(plainlight) + "mdlcullface 0; md2anim idle 0 2\n");
    md2 *m = static_cast<md2 *>(fetchmodel("glsquare", -1));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->skin, nullptr);
    ASSERT_TRUE(vbosupported) << "llvmpipe has vertex buffers";

    // yaw 0 turns the square half round: x from 20 to -20, its skin mirrored
    vec3 at = {20, 0, -20};
    std::vector<vec3> corners(m->vertices(0), m->vertices(0) + 4);
    pixelbox predicted = predictedbox(corners, at, 0, 0);
    struct
    {
        int anim;
        bool buffer;
    } cases[] = {{ANIM_MAPMODEL, true}, {ANIM_IDLE | ANIM_LOOP, false}};
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.buffer ? "vertex buffer" : "immediate mode");
        modelcamera();
        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        int arrays = extraarrayvertcount, extra = extravertcount;
        drawat("glsquare", c.anim, 0, at, 0, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), culling) << "face culling is restored after a model without it";
        EXPECT_EQ(extraarrayvertcount - arrays, c.buffer ? 4 : 0);
        EXPECT_EQ(extravertcount - extra, c.buffer ? 0 : 4);
        std::vector<unsigned char> frame = readframe();
        pixelbox drawn = drawnbox(frame);
        expectcovers(drawn, predicted, 1, "square");
        EXPECT_NEAR(drawn.count, (predicted.x2 - predicted.x1 + 1) * (predicted.y2 - predicted.y1 + 1), 200);
        // screen right is the skin's left (s 0), screen bottom its top row (t 0)
        int cx = (predicted.x1 + predicted.x2) / 2, cy = (predicted.y1 + predicted.y2) / 2;
        int q = (predicted.x2 - predicted.x1) / 4;
        EXPECT_EQ(readpixel(cx + q, cy + q), red);
        EXPECT_EQ(readpixel(cx - q, cy + q), green);
        EXPECT_EQ(readpixel(cx + q, cy - q), blue);
        EXPECT_EQ(readpixel(cx - q, cy - q), yellow);
    }
    EXPECT_NE(m->vertexbuffer, 0u);
    EXPECT_EQ(m->indices.size(), 6u);

    // a texture slot's first image replaces the skin
    const rgbpixel slotcolours[4] = {blue, blue, blue, blue};
    writetestPNG("packages/glmodels/slot.png", 64, 64, quadrants(slotcolours));
    runscript("texture 0 \"glmodels/slot.png\"; texture 0 \"glmodels/slot.png\"");
    int slot = textureslotcount() - 1;
    ASSERT_GE(slot, 1);
    modelcamera();
    drawat("glsquare", ANIM_MAPMODEL, slot, at, 0, 0);
    int cx = (predicted.x1 + predicted.x2) / 2, cy = (predicted.y1 + predicted.y2) / 2;
    int q = (predicted.x2 - predicted.x1) / 4;
    EXPECT_EQ(readpixel(cx + q, cy + q), blue);
    EXPECT_EQ(readpixel(cx - q, cy - q), blue);
}

// The shader drawmodel binds: the model's own from mdlshader, else the
// standard one its spec and mask ask for.
TEST_F(ModelDrawGL, ShaderChoice)
{
    static auto getprogramiv = reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(SDL_GL_GetProcAddress("glGetProgramivARB"));
    ASSERT_TRUE(shaderpath);
    writebytes("packages/models/glshaded/tris.md2", squarefile());
    writetext("packages/models/glshaded/md2.cfg", "mdlshader masksppmodel\n");
    writebytes("packages/models/glplain/tris.md2", squarefile());
    writetext("packages/models/glplain/md2.cfg", "mdlspec -1\n");
    writebytes("packages/models/glshiny/tris.md2", squarefile());
    struct
    {
        const char *model, *shader;
    } cases[] = {{"glshaded", "masksppmodel"}, {"glplain", "nospecpvmodel"}, {"glshiny", "stdppmodel"}};
    ASSERT_GT(shaderdetail, 1) << "the full shaders, not their fast variants";
    for(auto &c : cases)
    {
        modelcamera();
        drawat(c.model, ANIM_MAPMODEL, 0, vec3{0, 0, 0}, 0, 0);
        GLint program = -1;
        getprogramiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &program);
        EXPECT_EQ(GLuint(program), findshader(c.shader)->vertexprogram) << c.model;
    }
    bindshader(baseshader);
}

// Two parts of one square each, part 1 hung at part 0's tag 30 units up and
// turned a quarter round about y: the assembled box and each part's skin.
TEST_F(ModelDrawGL, Md3PartsFollowTheirTags)
{
    md3build part;
    part.numframes = 1;
    md3build::surface s;
    s.name = "square";
    s.numvertices = 4;
    // 0..10 units in x and z (1/64 units)
    s.xyz = {0, 0, 0, 640, 0, 0, 0, 0, 640, 640, 0, 640};
    s.triangles = {0, 1, 2, 1, 3, 2};
    part.surfaces.push_back(s);
    part.boxes = {0, 0, 0, 10, 0, 10};
    md3build top = part;
    md3build::tag tag;
    tag.name = "tag_top";
    tag.origins = {0, 0, 30};
    // axes: x goes to -z, z to x (a quarter turn about y)
    tag.axes = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    part.tags.push_back(tag);
    writebytes("packages/models/glparts/bottom.md3", md3bytes(part));
    writebytes("packages/models/glparts/top.md3", md3bytes(top));
    const rgbpixel reds[4] = {red, red, red, red}, greens[4] = {green, green, green, green};
    writetestPNG("packages/models/glparts/red.png", 64, 64, quadrants(reds));
    writetestPNG("packages/models/glparts/green.png", 64, 64, quadrants(greens));
    writetext("packages/models/glparts/md3.cfg", std::string(plainlight) +
                                                     "mdlcullface 0; md3load bottom.md3; md3skin square red.png\n"
                                                     "md3load top.md3; md3skin square green.png\n"
                                                     "md3link 0 1 tag_top\n");
    md3 *m = static_cast<md3 *>(fetchmodel("glparts", -1));
    ASSERT_NE(m, nullptr);
    std::vector<vec3> all;
    m->assembledvertices(0, all);
    ASSERT_EQ(all.size(), 8u);
    vec3 at = {0, 0, -10};
    modelcamera();
    animbody body;
    drawat("glparts", ANIM_IDLE | ANIM_LOOP, 0, at, -180, 0, &body);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(body.lastanimmodel[0], m->parts[0]);
    EXPECT_EQ(body.lastanimmodel[1], m->parts[1]);
    expectcovers(drawnbox(readframe()), predictedbox(all, at, -180, 0), 1, "two parts");
    // each part's own skin at its own place
    std::vector<vec3> bottom(all.begin(), all.begin() + 4), upper(all.begin() + 4, all.end());
    pixelbox b = predictedbox(bottom, at, -180, 0), u = predictedbox(upper, at, -180, 0);
    EXPECT_EQ(readpixel((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2), red);
    EXPECT_EQ(readpixel((u.x1 + u.x2) / 2, (u.y1 + u.y2) / 2), green);
    EXPECT_GT(extraarrayvertcount, 0) << "a single frame draws from the meshes' buffers";
    EXPECT_NE(m->parts[1]->meshes[0].vertexbuffer, 0u);
}

// A mesh of more vertices than uint16 indices reach has no buffer and is
// drawn in immediate mode, whole.
TEST_F(ModelDrawGL, Md3MeshBeyondBufferIndicesDrawsInImmediateMode)
{
    md3build big;
    md3build::surface s;
    s.name = "grid";
    const int side = 257;   // 257 x 257 vertices, 8/64 units apart: 32 units square
    s.numvertices = side * side;
    for(int j = 0; j < side; j++)
        for(int i = 0; i < side; i++) s.xyz.insert(s.xyz.end(), {int16_t(8 * i), 0, int16_t(8 * j)});
    for(int j = 0; j + 1 < side; j++)
        for(int i = 0; i + 1 < side; i++)
        {
            int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            s.triangles.insert(s.triangles.end(), {a, b, c, b, d, c});
        }
    big.surfaces.push_back(s);
    big.boxes = {0, 0, 0, 32, 0, 32};
    writebytes("packages/models/glgrid/tris.md3", md3bytes(big));
    writetext("packages/models/glgrid/md3.cfg", "mdlcullface 0; md3load tris.md3\n");
    md3 *m = static_cast<md3 *>(fetchmodel("glgrid", -1));
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->parts[0]->meshes[0].numvertices, int(maxbuffervertices));
    std::vector<vec3> all;
    m->assembledvertices(0, all);
    vec3 at = {-4, 0, -4};
    modelcamera();
    drawat("glgrid", ANIM_MAPMODEL, 0, at, -180, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(m->parts[0]->meshes[0].vertexbuffer, 0u);
    EXPECT_EQ(extraarrayvertcount, 0);
    EXPECT_EQ(extravertcount, side * side);
    pixelbox drawn = drawnbox(readframe()), predicted = predictedbox(all, at, -180, 0);
    expectcovers(drawn, predicted, 1, "grid");
    EXPECT_EQ(drawn.count, (predicted.x2 - predicted.x1 + 1) * (predicted.y2 - predicted.y1 + 1)) << "no holes";
}

// Without md3 parts or md2 frames to find a name draws nothing and says
// nothing, every time.
TEST_F(ModelDrawGL, UnknownNameDrawsNothing)
{
    modelcamera();
    int lines = consolelines().length();
    drawat("glnothing", ANIM_MAPMODEL, 0, vec3{0, 0, 0}, 0, 0);
    drawat("glnothing", ANIM_MAPMODEL, 0, vec3{0, 0, 0}, 0, 0);
    EXPECT_TRUE(drawnbox(readframe()).empty());
    EXPECT_EQ(consolelines().length(), lines);
}

// With showcharacterboundingbox a character's collision box is drawn as a
// white outline around its body, model or not: seen along +y its front and
// back faces both project onto the rectangle of radius by full height.
TEST_F(ModelDrawGL, CharacterBoundingBoxOutlinesTheBody)
{
    animbody body;
    body.position = vec3{0, 0, 10};
    body.radius = 10;
    body.eyeheight = 20;
    body.aboveeye = 5;
    body.state = LIFE_ALIVE;
    for(int shown : {0, 1})
    {
        SCOPED_TRACE(shown);
        showcharacterboundingbox = shown;
        modelcamera();
        extravertcount = 0;
        drawcharactermodel(&body, "glnothing", nullptr, false, 0, 0, 1);
        pixelbox drawn = drawnbox(readframe());
        if(!shown)
        {
            EXPECT_TRUE(drawn.empty());
            EXPECT_EQ(extravertcount, 0);
            continue;
        }
        float x1, y1, x2, y2;
        topixel(vec3{-10, 0, 15}, x1, y1);
        topixel(vec3{10, 0, -10}, x2, y2);
        ASSERT_FALSE(drawn.empty());
        EXPECT_NEAR(drawn.x1, x1, 1.5);
        EXPECT_NEAR(drawn.x2, x2, 1.5);
        EXPECT_NEAR(drawn.y1, y1, 1.5);
        EXPECT_NEAR(drawn.y2, y2, 1.5);
        // an outline, not a filled box
        EXPECT_LT(drawn.count, (drawn.x2 - drawn.x1 + 1) * (drawn.y2 - drawn.y1 + 1) / 4);
        EXPECT_EQ(extravertcount, 16);
    }
    showcharacterboundingbox = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// Real models
// ---------------------------------------------------------------------------

// The image at source written to destination as a PNG with its red and blue
// swapped (alpha dropped).
void writeswappedPNG(const std::string &source, const std::string &destination)
{
    imagedata *image = loadimagefile(source.c_str());
    ASSERT_NE(image, nullptr) << source;
    std::vector<unsigned char> rgb;
    int n = image->bytesperpixel();
    for(int i = 0; i < image->width * image->height; i++)
    {
        const unsigned char *p = image->pixels + size_t(i) * n;
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    writetestPNG(destination, image->width, image->height, rgb);
    freeimage(image);
}

// Frame b shows the model of frame a with its skin's red and blue swapped:
// every drawn pixel's colour comes from the skin. The skin must be coloured
// enough (red apart from blue somewhere) for the swap to show.
void expectskinswapped(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int drawn = 0, swapped = 0, coloured = 0;
    for(size_t i = 0; i < a.size(); i += 3)
    {
        if(rgbpixel{a[i], a[i + 1], a[i + 2]} == background) continue;
        drawn++;
        swapped += abs(b[i] - a[i + 2]) <= 3 && abs(b[i + 1] - a[i + 1]) <= 3 && abs(b[i + 2] - a[i]) <= 3;
        coloured += abs(a[i] - a[i + 2]) > 24;
    }
    ASSERT_GT(drawn, 0);
    EXPECT_GE(swapped, drawn * 95 / 100) << "of " << drawn << " pixels";
    EXPECT_GE(coloured, drawn / 50) << "of " << drawn << " pixels";
}

// sydney.md2 with its paletted BMP skin made a PNG: frame 0 from the vertex
// buffer and a running frame in immediate mode.
TEST_F(ModelDrawGL, RealMd2)
{
    const char *source = "/usr/share/assimp/models/MD2/sydney.md2", *bmp = "/usr/share/assimp/models/MD2/sydney.bmp";
    std::string data = filebytes(source);
    if(data.empty()) GTEST_SKIP() << "assimp-testmodels is not installed (" << source << ")";
    writebytes("packages/models/glsydney/tris.md2", bytes(data.begin(), data.end()));
    SDL_Surface *paletted = SDL_LoadBMP(bmp);
    ASSERT_NE(paletted, nullptr);
    SDL_PixelFormat format = {};
    format.BitsPerPixel = 24;
    format.BytesPerPixel = 3;
    format.Rmask = 0x0000ff, format.Gmask = 0x00ff00, format.Bmask = 0xff0000;
    format.Rshift = 0, format.Gshift = 8, format.Bshift = 16;
    SDL_Surface *rgb = SDL_ConvertSurface(paletted, &format, SDL_SWSURFACE);
    ASSERT_NE(rgb, nullptr);
    std::vector<unsigned char> pixels;
    for(int y = 0; y < rgb->h; y++)
    {
        const unsigned char *row = static_cast<const unsigned char *>(rgb->pixels) + y * rgb->pitch;
        pixels.insert(pixels.end(), row, row + rgb->w * 3);
    }
    writetestPNG("packages/models/glsydney/skin.png", rgb->w, rgb->h, pixels);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(paletted);
    writetext("packages/models/glsydney/md2.cfg", plainlight);
    writebytes("packages/models/glsydneyswap/tris.md2", bytes(data.begin(), data.end()));
    writeswappedPNG("packages/models/glsydney/skin.png", "packages/models/glsydneyswap/skin.png");
    writetext("packages/models/glsydneyswap/md2.cfg", plainlight);
    md2 *m = static_cast<md2 *>(fetchmodel("glsydney", -1));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->skin, nullptr);

    vec3 at = {0, 0, 0};
    // frame 0 (map model) and, at clock 0, the run range's first frame
    animstate run;
    ASSERT_TRUE(m->animation(ANIM_RUN | ANIM_LOOP, 0, 100, 0, run));
    struct
    {
        int anim, frame;
        float yaw, pitch;
    } cases[] = {{ANIM_MAPMODEL, 0, -90, 0}, {ANIM_RUN | ANIM_LOOP, run.firstframe, -180, 20}};
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.frame);
        modelcamera();
        drawat("glsydney", c.anim, 0, at, c.yaw, c.pitch);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<vec3> v(m->vertices(c.frame), m->vertices(c.frame) + m->header.numvertices);
        std::vector<unsigned char> frame = readframe();
        pixelbox drawn = drawnbox(frame);
        expectcovers(drawn, predictedbox(v, at, c.yaw, c.pitch), 3, "sydney");
        EXPECT_GT(drawn.count, 500);
        modelcamera();
        drawat("glsydneyswap", c.anim, 0, at, c.yaw, c.pitch);
        expectskinswapped(frame, readframe());
    }
    EXPECT_NE(m->vertexbuffer, 0u);
}

// A three-part player of openarena-081-players with its default skins.
TEST_F(ModelDrawGL, RealMd3Player)
{
    const char *pack = "/usr/share/games/openarena/baseoa/pak2-players.pk3";
    if(filebytes(pack).empty()) GTEST_SKIP() << "openarena-081-players is not installed";
    if(system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    std::string command = std::string("unzip -q -o ") + pack + " 'models/players/major/*' -d packages";
    ASSERT_EQ(system(command.c_str()), 0);
    // md3skin lines from the player's own .skin files ("mesh,path"); a copy
    // of the player with its skins' red and blue swapped
    std::filesystem::create_directories("packages/models/players/majorswap");
    std::string cfg = plainlight, swapcfg = plainlight;
    const char *parts[3] = {"lower", "upper", "head"};
    for(const char *part : parts)
    {
        cfg += std::string("md3load ") + part + ".md3\n";
        swapcfg += std::string("md3load ") + part + ".md3\n";
        std::filesystem::copy_file(std::string("packages/models/players/major/") + part + ".md3",
                                   std::string("packages/models/players/majorswap/") + part + ".md3",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string skinfile = std::string("packages/models/players/major/") + part + "_default.skin";
        std::istringstream skin(filebytes(skinfile.c_str()));
        std::string line;
        while(std::getline(skin, line))
        {
            line.erase(line.find_last_not_of("\r\n ") + 1);
            size_t comma = line.find(',');
            if(comma == std::string::npos || comma + 1 >= line.size()) continue;
            std::string file = line.substr(line.rfind('/') + 1);
            cfg += "md3skin " + line.substr(0, comma) + " " + file + "\n";
            swapcfg += "md3skin " + line.substr(0, comma) + " " + file + ".png\n";
            writeswappedPNG("packages/models/players/major/" + file,
                            "packages/models/players/majorswap/" + file + ".png");
        }
    }
    cfg += "md3link 0 1 tag_torso; md3link 1 2 tag_head\n";
    swapcfg += "md3link 0 1 tag_torso; md3link 1 2 tag_head\n";
    writetext("packages/models/players/major/md3.cfg", cfg);
    writetext("packages/models/players/majorswap/md3.cfg", swapcfg);
    md3 *m = static_cast<md3 *>(fetchmodel("players/major", -1));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->parts.size(), 3u);
    for(md3part *p : m->parts)
        for(md3surface &mesh : p->meshes) EXPECT_NE(mesh.skin, nullptr) << mesh.name;
    std::vector<vec3> all;
    m->assembledvertices(0, all);
    vec3 at = {0, 0, 0};
    modelcamera();
    drawat("players/major", ANIM_IDLE | ANIM_LOOP, 0, at, -90, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<unsigned char> frame = readframe();
    pixelbox drawn = drawnbox(frame);
    expectcovers(drawn, predictedbox(all, at, -90, 0), 3, "major");
    EXPECT_GT(drawn.count, 500);
    modelcamera();
    drawat("players/majorswap", ANIM_IDLE | ANIM_LOOP, 0, at, -90, 0);
    expectskinswapped(frame, readframe());
}

}
