// GL set-up: the fixed state every pass assumes, the driver report, the
// extension probe with its entry points and capability flags, the vendor
// work-arounds, the explosion sphere, the standard shaders, and gamma.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "command.h"
#include "console.h"

#include <SDL.h>

#define MORVELT_DEFINEGLPOINTER(type, name) type name##_ = nullptr;
MORVELT_GLPOINTERS(MORVELT_DEFINEGLPOINTER)
#undef MORVELT_DEFINEGLPOINTER

bool glready = false;
int shaderpath = 0;
unsigned char vbosupported = 0;
unsigned char querysupported = 0;
unsigned char fbosupported = 0;
unsigned char rectsupported = 0;
GLUquadricObj *spherequadric = nullptr;

VARIABLE(shaderprecision, 0, 1, 3);
VARIABLE(ati_texgen_bug, 0, 0, 1);
VARIABLE(nvidia_texgen_bug, 0, 0, 1);

// The variable keeps its new value whether or not the display takes it.
// Without a window there is no display to tell (config.cfg sets it early).
static void gammachanged()
{
    if(!glready) return;
    float f = displaygamma / 100.0f;
    if(SDL_SetGamma(f, f, f) == -1)
    {
        printconsole("Could not set gamma (card/driver doesn't support it?)");
        printconsole("sdl: %s", SDL_GetError());
    }
}
// (named apart from the C library's gamma function)
int displaygamma = registervariable("gamma", 30, 100, 300, &displaygamma, gammachanged, true);

// Every extension test is a plain substring search of the extension string.
static bool hasext(const char *extensions, const char *name)
{
    return strstr(extensions, name) != nullptr;
}

template <class T>
static void fetch(T &pointer, const char *name)
{
    pointer = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}
#define FETCH(name) fetch(name##_, #name)

// Steps that depend only on the driver's strings: required extensions,
// optional ones with their flags and lines, and the vendor work-arounds.
void probeglextensions(const char *vendor, const char *extensions)
{
    if(!hasext(extensions, "GL_EXT_texture_env_combine") && !hasext(extensions, "GL_ARB_texture_env_combine"))
        fatalerror("No texture_env_combine extension! (your video card is WAY too old)", "");
    if(!hasext(extensions, "GL_ARB_multitexture")) fatalerror("no multitexture extension!", "");
    FETCH(glActiveTextureARB);
    FETCH(glClientActiveTextureARB);
    FETCH(glMultiTexCoord2fARB);

    if(hasext(extensions, "GL_ARB_vertex_buffer_object"))
    {
        FETCH(glGenBuffersARB);
        FETCH(glBindBufferARB);
        FETCH(glBufferDataARB);
        FETCH(glDeleteBuffersARB);
        vbosupported = 1;
        printconsole("Using GL_ARB_vertex_buffer_object extension.");
    }
    else printconsole("WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)");

    if(strstr(vendor, "ATI") || strstr(vendor, "Tungsten")) floatvtx = 1;
    if(floatvtx) printconsole("WARNING: Using floating point vertexes. (use \"/floatvtx 0\" to disable)");

    if(shaderprecision && hasext(extensions, "GL_ARB_vertex_program") && hasext(extensions, "GL_ARB_fragment_program"))
    {
        FETCH(glGenProgramsARB);
        FETCH(glBindProgramARB);
        FETCH(glProgramStringARB);
        FETCH(glProgramEnvParameter4fARB);
        FETCH(glProgramEnvParameter4fvARB);
        shaderpath = 1;
        printconsole("Rendering using the OpenGL 1.5 assembly shader path.");
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    else
    {
        printconsole("WARNING: No shader support! Using fixed function fallback. (no fancy visuals for you)");
        shaderpath = 0;
        if(strstr(vendor, "ATI") && !shaderprecision) ati_texgen_bug = 1;
        else if(strstr(vendor, "NVIDIA")) nvidia_texgen_bug = 1;
        if(ati_texgen_bug)
            printconsole("WARNING: Using ATI texgen bug workaround. (use \"/ati_texgen_bug 0\" to disable if unnecessary)");
        if(nvidia_texgen_bug)
            printconsole("WARNING: Using NVIDIA texgen bug workaround. (use \"/nvidia_texgen_bug 0\" to disable if unnecessary)");
    }

    if(hasext(extensions, "GL_ARB_occlusion_query"))
    {
        FETCH(glGetQueryivARB);
        GLint bits = 0;
        if(glGetQueryivARB_) glGetQueryivARB_(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        if(bits)
        {
            FETCH(glGenQueriesARB);
            FETCH(glDeleteQueriesARB);
            FETCH(glBeginQueryARB);
            FETCH(glEndQueryARB);
            FETCH(glGetQueryObjectivARB);
            FETCH(glGetQueryObjectuivARB);
            querysupported = 1;
            printconsole("Using GL_ARB_occlusion_query extension.");
        }
    }
    if(!querysupported)
    {
        printconsole("WARNING: No occlusion query support! (large maps may be SLOW)");
        if(!shaderpath) zpass = 0;
    }

    // framebuffers and rectangle textures serve only the program path
    if(shaderpath)
    {
        if(hasext(extensions, "GL_EXT_framebuffer_object"))
        {
            FETCH(glBindRenderbufferEXT);
            FETCH(glDeleteRenderbuffersEXT);
            FETCH(glGenRenderbuffersEXT);
            FETCH(glRenderbufferStorageEXT);
            FETCH(glCheckFramebufferStatusEXT);
            FETCH(glBindFramebufferEXT);
            FETCH(glDeleteFramebuffersEXT);
            FETCH(glGenFramebuffersEXT);
            FETCH(glFramebufferTexture2DEXT);
            FETCH(glFramebufferRenderbufferEXT);
            fbosupported = 1;
            printconsole("Using GL_EXT_framebuffer_object extension.");
        }
        else printconsole("WARNING: No framebuffer object support. (no reflections)");
        if(hasext(extensions, "GL_ARB_texture_rectangle"))
        {
            rectsupported = 1;
            printconsole("Using GL_ARB_texture_rectangle extension.");
        }
        else printconsole("WARNING: No texture rectangle support. (no full screen shaders)");
    }

    if(!hasext(extensions, "GL_ARB_texture_non_power_of_two"))
        printconsole("WARNING: Non-power-of-two textures not supported!");
}

void makefallbacktexture();

void setupgl(int width, int height, int multisample)
{
    // a window without area still gets a valid viewport
    glViewport(0, 0, width < 1 ? 1 : width, height < 1 ? 1 : height);
    glClearColor(0.5f, 0.6f, 0.7f, 1.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);

    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_DENSITY, 0.25f);
    glHint(GL_FOG_HINT, GL_NICEST);
    GLfloat fogcolour[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    glFogfv(GL_FOG_COLOR, fogcolour);

    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(-3.0f, -3.0f);

    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);

    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if(!vendor) vendor = "";
    if(!extensions) extensions = "";
    if(!renderer) renderer = "";
    if(!version) version = "";
    printconsole("Renderer: %s (%s)", renderer, vendor);
    printconsole("Driver: %s", version);

    probeglextensions(vendor, extensions);

    if(multisample) glEnable(GL_MULTISAMPLE_ARB);

    spherequadric = gluNewQuadric();
    if(!spherequadric) fatalerror("glu sphere", "");
    gluQuadricDrawStyle(spherequadric, GLU_FILL);
    gluQuadricOrientation(spherequadric, GLU_OUTSIDE);
    gluQuadricTexture(spherequadric, GL_TRUE);
    glNewList(spherelist, GL_COMPILE);
    gluSphere(spherequadric, 1, 12, 6);
    glEndList();

    // GL is set up from here on: the last steps load data that needs it (the
    // fallback texture, valid before the first load can fail, and the
    // shader programs)
    glready = true;
    setfog(true);   // the programs' fog switch, with GL's
    makefallbacktexture();

    exec("data/stdshader.cfg");
    baseshader = findshader("default");
    untexturedshader = findshader("notexture");
    colourlessshader = findshader("nocolor");
    // every pass binds these three: a script that lacks one is reported, and
    // bindshader of null does nothing
    if(!baseshader) printconsole("\f3missing standard shader: %s", "default");
    if(!untexturedshader) printconsole("\f3missing standard shader: %s", "notexture");
    if(!colourlessshader) printconsole("\f3missing standard shader: %s", "nocolor");
    if(shaderpath) bindshader(baseshader);
}
