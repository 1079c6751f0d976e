// One frame of a large generated map, split by the frame's passes: the
// time each pass takes on the calling thread (the engine's work and the
// driver's taking of its commands; llvmpipe rasterises on threads of its
// own, so frame rates under Xvfb are no measure), and the GL calls, draws
// and state changes each pass makes. Side by side: the same frame with the
// occlusion queries off. Prints figures only; asserts nothing.
//
// Needs an X display and the generated data; run from the repository root:
//   scripts/xvfb.sh build/bench/frame_bench
//
// The GL calls are counted by a thin layer of this program: it defines the
// core GL entry points the engine calls (the program's own definitions are
// the ones the engine's references bind to), each counting and then calling
// the library's through dlsym(RTLD_NEXT); the extension entry points, which
// are pointers filled by setupgl, are wrapped the same way after it.
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "engine/render/worldrender.h"
#include "engine/world/mapfile.h"
#include "engine/world/physics.h"
#include "command.h"
#include "console.h"

namespace
{

// What one GL call counts as. The kind only chooses a second counter: a DRAW or STATE call is also
// added to the total of calls, so the draw and state columns are parts of the calls column, not
// additions to it.
enum
{
    CALL = 0,
    DRAW = 1,
    STATE = 2
};

// Running totals. Nothing resets them during the program, so the figures of a pass are the
// difference between two snapshots.
struct glcounts
{
    long calls = 0, draws = 0, states = 0;
};

glcounts counted;
// True only around renderframe in the measured frames. It keeps the calls of the setup, the map
// building and the warm-up frames out of the totals.
bool counting = false;

inline void tally(int kind)
{
    if(!counting) return;
    counted.calls++;
    if(kind == DRAW) counted.draws++;
    else if(kind == STATE) counted.states++;
}

// RTLD_NEXT starts the search behind this program in the load order, so it yields the library's
// function; an ordinary lookup could find the counting wrapper of the same name, which would then
// call itself. A missing name ends the program here with a message instead of a jump through null
// later.
template <class F>
F nextgl(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if(!f)
    {
        fprintf(stderr, "frame_bench: the GL library has no %s\n", name);
        exit(1);
    }
    return reinterpret_cast<F>(f);
}

} // namespace

// The core entry points the engine's passes call.
#define COUNTED(kind, ret, name, params, args)                            \
    extern "C" ret name params                                            \
    {                                                                     \
        tally(kind);                                                      \
        static ret(*next) params = nextgl<ret(*) params>(#name);          \
        return next args;                                                 \
    }

// Each wrapper looks up its target once, on its first call, and keeps it in a static. Immediate
// drawing counts as one draw at glBegin, while its vertices and glEnd are plain calls: a quad of
// four glTexCoord2f and four glVertex3f makes 10 calls and 1 draw. A display list is one call and
// one draw whatever it holds.
COUNTED(DRAW, void, glBegin, (GLenum m), (m))
COUNTED(DRAW, void, glDrawElements, (GLenum m, GLsizei n, GLenum t, const GLvoid *i), (m, n, t, i))
COUNTED(DRAW, void, glCallList, (GLuint l), (l))
COUNTED(CALL, void, glEnd, (void), ())
COUNTED(CALL, void, glVertex2i, (GLint x, GLint y), (x, y))
COUNTED(CALL, void, glVertex2f, (GLfloat x, GLfloat y), (x, y))
COUNTED(CALL, void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
COUNTED(CALL, void, glVertex3fv, (const GLfloat *v), (v))
COUNTED(CALL, void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))
COUNTED(CALL, void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
COUNTED(CALL, void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))
COUNTED(CALL, void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
COUNTED(CALL, void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b))
COUNTED(CALL, void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a))
COUNTED(CALL, void, glGetFloatv, (GLenum p, GLfloat *v), (p, v))
COUNTED(CALL, void, glGetIntegerv, (GLenum p, GLint *v), (p, v))
COUNTED(STATE, void, glEnable, (GLenum c), (c))
COUNTED(STATE, void, glDisable, (GLenum c), (c))
COUNTED(STATE, void, glBindTexture, (GLenum t, GLuint n), (t, n))
COUNTED(STATE, void, glDepthMask, (GLboolean f), (f))
COUNTED(STATE, void, glDepthFunc, (GLenum f), (f))
COUNTED(STATE, void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
COUNTED(STATE, void, glBlendFunc, (GLenum s, GLenum d), (s, d))
COUNTED(STATE, void, glAlphaFunc, (GLenum f, GLclampf r), (f, r))
COUNTED(STATE, void, glCullFace, (GLenum m), (m))
COUNTED(STATE, void, glPolygonMode, (GLenum f, GLenum m), (f, m))
COUNTED(STATE, void, glTexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))
COUNTED(STATE, void, glTexGeni, (GLenum c, GLenum p, GLint v), (c, p, v))
COUNTED(STATE, void, glTexGenfv, (GLenum c, GLenum p, const GLfloat *v), (c, p, v))
COUNTED(STATE, void, glFogi, (GLenum p, GLint v), (p, v))
COUNTED(STATE, void, glFogf, (GLenum p, GLfloat v), (p, v))
COUNTED(STATE, void, glFogfv, (GLenum p, const GLfloat *v), (p, v))
COUNTED(STATE, void, glEnableClientState, (GLenum a), (a))
COUNTED(STATE, void, glDisableClientState, (GLenum a), (a))
COUNTED(STATE, void, glVertexPointer, (GLint n, GLenum t, GLsizei s, const GLvoid *p), (n, t, s, p))
COUNTED(STATE, void, glTexCoordPointer, (GLint n, GLenum t, GLsizei s, const GLvoid *p), (n, t, s, p))
COUNTED(STATE, void, glNormalPointer, (GLenum t, GLsizei s, const GLvoid *p), (t, s, p))
COUNTED(STATE, void, glColorPointer, (GLint n, GLenum t, GLsizei s, const GLvoid *p), (n, t, s, p))
COUNTED(STATE, void, glMatrixMode, (GLenum m), (m))
COUNTED(STATE, void, glLoadIdentity, (void), ())
COUNTED(STATE, void, glPushMatrix, (void), ())
COUNTED(STATE, void, glPopMatrix, (void), ())
COUNTED(STATE, void, glRotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z), (a, x, y, z))
COUNTED(STATE, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
COUNTED(STATE, void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
COUNTED(STATE, void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),
        (l, r, b, t, n, f))
COUNTED(STATE, void, glLoadMatrixf, (const GLfloat *m), (m))
COUNTED(STATE, void, glMultMatrixf, (const GLfloat *m), (m))
COUNTED(STATE, void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
COUNTED(STATE, void, glClear, (GLbitfield m), (m))
COUNTED(STATE, void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
COUNTED(STATE, void, glClipPlane, (GLenum p, const GLdouble *e), (p, e))
COUNTED(STATE, void, glPolygonOffset, (GLfloat f, GLfloat u), (f, u))

#undef COUNTED

namespace
{

// The extension pointers setupgl filled, wrapped: the saved pointer is the
// library's.
#define WRAPPED(kind, name, params, args)            \
    decltype(name##_) saved_##name = nullptr;        \
    void counted_##name params                       \
    {                                                \
        tally(kind);                                 \
        saved_##name args;                           \
    }

// Each line makes a saved pointer, null until wrapextensions fills it, and a counting function
// that calls through it. The query functions are plain calls, so turning queries off lowers the
// calls column through them but not the draws or states.
WRAPPED(STATE, glActiveTextureARB, (GLenum t), (t))
WRAPPED(STATE, glClientActiveTextureARB, (GLenum t), (t))
WRAPPED(STATE, glBindBufferARB, (GLenum t, GLuint b), (t, b))
WRAPPED(STATE, glBindProgramARB, (GLenum t, GLuint p), (t, p))
WRAPPED(STATE, glProgramEnvParameter4fARB, (GLenum t, GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w),
        (t, i, x, y, z, w))
WRAPPED(STATE, glProgramEnvParameter4fvARB, (GLenum t, GLuint i, const GLfloat *v), (t, i, v))
WRAPPED(STATE, glBindFramebufferEXT, (GLenum t, GLuint f), (t, f))
WRAPPED(CALL, glBeginQueryARB, (GLenum t, GLuint q), (t, q))
WRAPPED(CALL, glEndQueryARB, (GLenum t), (t))
WRAPPED(CALL, glGetQueryObjectivARB, (GLuint q, GLenum p, GLint *v), (q, p, v))
WRAPPED(CALL, glGetQueryObjectuivARB, (GLuint q, GLenum p, GLuint *v), (q, p, v))

#undef WRAPPED

void wrapextensions()
{
// An extension the driver lacks keeps its null pointer instead of getting a wrapper with nothing
// behind it. The swap may be done only once after the pointers are filled: a second time would
// save the wrapper as its own target, and its next call would recurse without end.
#define WRAP(name)                            \
    if(name##_)                               \
    {                                         \
        saved_##name = name##_;               \
        name##_ = counted_##name;             \
    }
    WRAP(glActiveTextureARB)
    WRAP(glClientActiveTextureARB)
    WRAP(glBindBufferARB)
    WRAP(glBindProgramARB)
    WRAP(glProgramEnvParameter4fARB)
    WRAP(glProgramEnvParameter4fvARB)
    WRAP(glBindFramebufferEXT)
    WRAP(glBeginQueryARB)
    WRAP(glEndQueryARB)
    WRAP(glGetQueryObjectivARB)
    WRAP(glGetQueryObjectuivARB)
#undef WRAP
}

const int W = 640, H = 480;

// CPU time of the calling thread alone, so neither the rasteriser's threads nor time spent waiting
// adds to it. 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
double threadms()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The start of the steady clock is arbitrary, so only the difference of two readings means
// anything.
double wallms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per pass, in the order the frame first names them, summed over the
// measured frames.
struct passfigures
{
    std::string name;
    double cpu = 0, wall = 0;
    glcounts gl;
};

// Splits a frame at its marks: each mark charges all time and calls since the previous mark, or
// since start, to the pass it names. A name therefore stands for the work just finished, not for
// the work about to begin.
struct passrecorder
{
    std::vector<passfigures> passes;
    double lastcpu = 0, lastwall = 0;
    glcounts last;

    // Needed at the head of every measured frame; without it the glFinish and buffer swap of the
    // frame before would be charged to the first pass.
    void start()
    {
        lastcpu = threadms();
        lastwall = wallms();
        last = counted;
    }
    void mark(const char *name)
    {
        // The clocks are read before the search below, and these readings become the next starting
        // point, so the recorder's own work falls to the pass that follows.
        double cpu = threadms(), wall = wallms();
        passfigures *p = nullptr;
        // Names are compared by their text. A pass marked twice in one frame, or again in a later
        // frame, adds to the same row.
        for(passfigures &f : passes)
            if(f.name == name) p = &f;
        if(!p)
        {
            passes.push_back(passfigures());
            // Taken after the push_back, which may move the whole vector; the pointer is not kept
            // beyond this call for the same reason.
            p = &passes.back();
            p->name = name;
        }
        p->cpu += cpu - lastcpu;
        p->wall += wall - lastwall;
        // With 120 calls at the last mark and 150 now, this pass gets 30.
        p->gl.calls += counted.calls - last.calls;
        p->gl.draws += counted.draws - last.draws;
        p->gl.states += counted.states - last.states;
        lastcpu = cpu;
        lastwall = wall;
        last = counted;
    }
};

// The observer is a plain function and carries no context, so it finds its recorder here. While
// this is null, as in the warm-up frames, marks are dropped.
passrecorder *recorder = nullptr;

void observe(const char *pass)
{
    if(recorder) recorder->mark(pass);
}

// Lives as long as the program because localplayer and viewcamera keep its address after buildmap
// returns.
physbody camera;

// A 4096 world: the new map's floor at 2048, 6000 stacks of blocks of 16 to
// 128 on it away from the middle, 12 sunk water pools, particles and
// explosion spheres in front of the camera, which stands in the middle.
void buildmap()
{
    createnewmap(12, true);
    const int floorz = 2048;
    // A fixed seed gives the same sequence of stacks and pools in every run, so figures of
    // different runs describe the same map.
    seedrandom(5);
    int stacks = 0;
    while(stacks < 6000)
    {
        // The corner is a multiple of the block's own size, so each block is exactly one octree
        // cell and stays inside the world: for size 64 the last corner is 63 * 64 = 4032, and the
        // block ends at 4096.
        int size = 16 << randombelow(4);
        int x = randombelow(4096 / size) * size, y = randombelow(4096 / size) * size;
        // A rejected place is not counted, so the loop still ends with 6000 stacks. Only the
        // corner is tested: a block of 128 with its corner at 1792 passes and reaches to 1920,
        // still 128 short of the middle. Stacks may overlap one another.
        if(abs(x - 2048) < 256 && abs(y - 2048) < 256) continue;
        int height = 1 + randombelow(4);
        for(int h = 0; h < height; h++)
        {
            octnode &n = findnode(x, y, floorz + h * size, size);
            setedges(n, solidedges);
        }
        stacks++;
    }
    for(int i = 0; i < 12; i++)
    {
        // The corner lies between 256 and 256 + 27 * 128 = 3712, so a pool 128 wide ends at 3840
        // at most. Each pool is four cells of 64 whose tops are level with the floor.
        int x = 256 + randombelow(28) * 128, y = 256 + randombelow(28) * 128;
        for(int dx = 0; dx < 128; dx += 64)
            for(int dy = 0; dy < 128; dy += 64)
            {
                octnode &n = findnode(x + dx, y + dy, floorz - 64, 64);
                // The floor here is solid, so the cell is emptied before it is given its water.
                setedges(n, emptyedges);
                n.material = MAT_WATER;
            }
    }
    // The cells above were written directly in the octree, so the visible faces are worked out
    // once, after the last of them.
    updatevisiblefaces(octreeroot, ivec3{0, 0, 0}, worldheader.worldextent / 2);
    recalc();
    camera = physbody();
    camera.position = vec3{2048, 2048, float(floorz + 60)};
    camera.eyeheight = 14;
    camera.aboveeye = 1;
    camera.radius = 4;
    camera.yaw = 135;
    camera.pitch = -8;
    localplayer = viewcamera = &camera;
    for(int i = 0; i < 6; i++) sprayparticles(i, 40, 1000000, vec3{2048.0f + 40 * i, 2048.0f - 150, float(floorz + 40)});
    for(int i = 0; i < 8; i++) spawnexplosionsphere(vec3{2100.0f + 20 * i, 1900, float(floorz + 50)}, 20, i % 2);
}

// Sums over all frames of one run; the division by the number of frames waits until printing.
struct runfigures
{
    passrecorder passes;
    double frame = 0, finish = 0;
    int frames = 0;
};

runfigures runframes(int frames)
{
    runfigures r;
    for(int i = 0; i < 10; i++)   // the queries and caches settle
    {
        renderframe(W, H, 60);
        SDL_GL_SwapBuffers();
    }
    // Points into the local result, so it has to be cleared again before the function returns.
    recorder = &r.passes;
    for(int i = 0; i < frames; i++)
    {
        counting = true;
        double start = threadms();
        r.passes.start();
        renderframe(W, H, 60);
        r.frame += threadms() - start;
        counting = false;
        // glFinish blocks until the GL has carried out the frame's commands. The thread mostly
        // waits here, which its CPU clock would not show, hence the wall clock. It also keeps one
        // frame's unfinished work from running into the timing of the next.
        double finish = wallms();
        glFinish();
        r.finish += wallms() - finish;
        SDL_GL_SwapBuffers();
    }
    recorder = nullptr;
    r.frames = frames;
    return r;
}

// Prints one row with both runs side by side; a null pointer means the pass did not occur in that
// run and prints dashes.
void printcolumns(const char *name, const passfigures *a, const passfigures *b, int frames)
{
    auto cell = [frames](const passfigures *p) {
        // Two buffers used in turn, because both results must still be intact when the printf
        // below reads them; a third call would overwrite the first. The counts are divided as
        // whole numbers, so 1050 calls over 100 frames print as 10, and the rows need not add up
        // exactly to the whole frame.
        static char text[2][96];
        static int which = 0;
        which ^= 1;
        if(!p) snprintf(text[which], sizeof(text[which]), "%8s %7s %6s %6s", "-", "-", "-", "-");
        else
            snprintf(text[which], sizeof(text[which]), "%8.3f %7ld %6ld %6ld", p->cpu / frames, p->gl.calls / frames,
                     p->gl.draws / frames, p->gl.states / frames);
        return text[which];
    };
    const char *left = cell(a);
    const char *right = cell(b);
    printf("  %-18s %s   | %s\n", name, left, right);
}

// The result points into the run's own vector, so it holds only while no pass is added to that
// run.
const passfigures *find(const runfigures &r, const std::string &name)
{
    for(const passfigures &p : r.passes.passes)
        if(p.name == name) return &p;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 100;
    // atoi gives 0 for text that is no number, so a word, 0 or a negative count all fall back to
    // 100. This also keeps the divisions by the frame count from dividing by zero.
    if(frames < 1) frames = 100;
    if(!getenv("DISPLAY"))
    {
        printf("frame_bench needs an X display: run it under scripts/xvfb.sh\n");
        return 1;
    }
    if(access("data/stdshader.cfg", R_OK) != 0 || access("packages/morvelt/sky_up.jpg", R_OK) != 0)
    {
        printf("frame_bench runs from the repository root after scripts/makedata.py\n");
        return 1;
    }
    // Set before SDL_Init, which reads it when choosing the driver; the final 1 replaces a value
    // inherited from the shell.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) < 0)
    {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    // The attributes take effect when SDL_SetVideoMode creates the GL context, so they have to
    // come before it.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if(!SDL_SetVideoMode(W, H, 0, SDL_OPENGL))
    {
        printf("SDL_SetVideoMode: %s\n", SDL_GetError());
        return 1;
    }
    screenwidth = W;
    screenheight = H;
    // The order matters from here: setupgl needs the context made above, and the extension
    // pointers can be wrapped only once it has filled them.
    setupgl(W, H, 0);
    wrapextensions();
    framepassobserver = observe;
    frametime = 0;   // the particles and spheres stay as they are: every frame the same

    double buildstart = wallms();
    buildmap();
    double build = wallms() - buildstart;
    printf("map of %d: %d vertex arrays, %d world triangles (built in %.0f ms); %dx%d, %d frames a column\n",
           worldheader.worldextent, allarrays.length(), worldtricount, build, W, H, frames);

    runfigures on = runframes(frames);
    // Holds the count left by the last frame, read before the second run overwrites it. The scene
    // stands still, so one frame can speak for the run.
    int drawnwith = drawntricount;
    int savedfrags = oqfrags;
    // Zero turns the occlusion queries off for the second run; the old value is put back after it.
    oqfrags = 0;
    runfigures off = runframes(frames);
    int drawnwithout = drawntricount;
    oqfrags = savedfrags;

    printf("per frame, on the calling thread:   cpu ms   calls  draws states   (the same with queries off)\n");
    printf("  %-18s %8s %7s %6s %6s   | %8s %7s %6s %6s\n", "pass", "cpu ms", "calls", "draws", "states", "cpu ms",
           "calls", "draws", "states");
    passfigures whole[2];
    const runfigures *runs[2] = {&on, &off};
    for(int i = 0; i < 2; i++)
    {
        whole[i].name = "whole frame";
        // The time was measured around the whole renderframe call, while the counts below are
        // summed from the passes. Work after a frame's last mark is therefore in this time but in
        // no pass's row and not in the counts.
        whole[i].cpu = runs[i]->frame;
        for(const passfigures &p : runs[i]->passes.passes)
        {
            whole[i].gl.calls += p.gl.calls;
            whole[i].gl.draws += p.gl.draws;
            whole[i].gl.states += p.gl.states;
        }
    }
    // Rows follow the order of the run with queries. Passes that occur only without queries come
    // after them, with dashes on the left, so none is lost or printed twice.
    for(const passfigures &p : on.passes.passes) printcolumns(p.name.c_str(), &p, find(off, p.name), frames);
    for(const passfigures &p : off.passes.passes)
        if(!find(on, p.name)) printcolumns(p.name.c_str(), nullptr, &p, frames);
    printcolumns("whole frame", &whole[0], &whole[1], frames);
    printf("  %-18s %8.3f %22s | %8.3f\n", "glFinish (wall)", on.finish / frames, "", off.finish / frames);
    printf("  triangles drawn: %d with occlusion queries, %d without\n", drawnwith, drawnwithout);
    printf("(calls: every counted GL call, draws among them glBegin, glDrawElements and glCallList, states the\n"
           " state, matrix and binding calls; llvmpipe frame rates are no measure)\n");
    return 0;
}
