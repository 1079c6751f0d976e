// The shader and texture-slot commands fed any script: no crash, overread,
// hang or unbounded growth, whatever the definitions, parameters, image
// types, names, rotations and offsets.
//
// Each input runs against a table that holds the script component's own
// identifiers plus the shader and slot commands, made afresh for the input;
// then every slot is fetched with loading, so the keys are built and the
// images loaded and folded, on both render paths. Loading happens in a
// scratch folder whose "packages" holds a few small images; a name that
// climbs out of it with ".." is not loaded (it could name a device that
// blocks). No GL exists, so nothing is uploaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "engine/render/render.h"

enum
{
    maxinputsize = 4096,
    fuzzsteplimit = 2000,
    fuzztextlimit = 4096
};

static const char *const rendercommands[] = {"shader", "setshader", "fastshader", "setvertexparam", "setpixelparam",
                                             "texture", "texturereset", "materialreset"};
static std::vector<tident<void>> saved;
static char folder[] = "/tmp/morvelt-shaderslotfuzzXXXXXX";

static void removefolder()
{
    std::string command = std::string("rm -rf '") + folder + "'";
    if(system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder);
}

static void inertexec(const char *) {}

// An uncompressed TGA of the size and depth, filled with a byte pattern.
static void writeimage(const char *path, int w, int h, int bpp)
{
    FILE *f = fopen(path, "wb");
    if(!f) return;
    unsigned char header[18] = {0, 0, 2};
    header[12] = (unsigned char)w;
    header[14] = (unsigned char)h;
    header[16] = (unsigned char)bpp;
    fwrite(header, 1, sizeof(header), f);
    for(int i = 0; i < w * h * bpp / 8; i++) fputc((i * 37) & 0xFF, f);
    fclose(f);
}

static bool setup()
{
    if(!freopen("/dev/null", "w", stdout)) return false;
    scriptsteplimit = fuzzsteplimit;
    scripttextlimit = fuzztextlimit;
    for(const char *name : rendercommands)
    {
        tident<void> *record = findident(name);
        if(record) saved.push_back(*record);
    }
    if(!mkdtemp(folder) || chdir(folder) != 0) return false;
    atexit(removefolder);
    mkdir("packages", 0700);
    writeimage("packages/a.tga", 4, 4, 24);
    writeimage("packages/b.tga", 2, 2, 32);
    writeimage("packages/c.tga", 3, 1, 24);
    writeimage("packages/d.tga", 1, 2, 32);
    return true;
}

static void resettable()
{
    freeidentifiers();
    registerscriptidentifiers();
    registercommand("exec", inertexec, "s");
    for(tident<void> &record : saved) registerident(record.name, &record);
    overridemode = false;
    persistaliases = true;
    numargs = 0;
}

static bool safetoload(texslot &slot)
{
    for(const slotimage &image : slot.images) if(strstr(image.name, "..")) return false;
    return true;
}

static void loadall()
{
    for(int n = -materialslotcount; n < textureslotcount() + 1; n++)
    {
        texslot &slot = fetchtextureslot(n, false);
        if(!safetoload(slot)) continue;
        texslot &loaded = fetchtextureslot(n, true);
        for(int i = 0; i < loaded.images.length() + 1; i++) slotimagetexture(loaded, i);
        slotparam(loaded, n & 1, n & 15);
    }
    slotshader(-2);
    slotshader(1 << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = setup();
    if(!ready || size > maxinputsize) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    resettable();
    for(int path = 0; path < 2; path++)
    {
        shaderpath = path;
        runscript(text.c_str());
        loadall();
        runscript("texturereset; materialreset");
        releasetexturestore();
    }
    shaderpath = 0;
    delete[] commandresult;
    commandresult = nullptr;
    return 0;
}
