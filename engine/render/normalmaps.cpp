// Normal-map tools: "flipnormalmapy" turns a normal map's green channel
// around, "mergenormalmaps" combines two normal maps. Both read any image
// SDL_image can, as packed RGB, and write an uncompressed 24-bit TGA whole
// (a temporary file beside the target, then renamed over it).
//
// TGA as written, little-endian:
//   0  id length 0        1  colour-map type 0     2  image type 2 (true colour)
//   3  colour-map spec, 5 zero bytes                8  x origin 0 (2 bytes)
//   10 y origin 0 (2)     12 width (2)             14 height (2)
//   16 bits per pixel 24  17 descriptor 0 (origin bottom left)
//   18 pixels: rows bottom to top, left to right, bytes blue, green, red
#include "engine/render/render.h"
#include "command.h"
#include "console.h"

#include <cmath>
#include <cstdio>
#include <string>

enum { tgaheadersize = 18 };

static imagedata *loadnormalmap(const char *command, const char *path)
{
    const char *error = nullptr;
    imagedata *image = loadimagefile(path, &error);
    if(image) return image;
    if(error && strcmp(error, "load")) printconsole("%s: cannot use %s (%s)", command, path, error);
    else printconsole("%s: could not load %s", command, path);
    return nullptr;
}

// Writes the header and the rows bottom first; pixel(x, y, out) gives the
// blue, green and red bytes of a pixel.
template <class Pixel>
static bool writetga(const char *command, const char *path, int width, int height, Pixel pixel)
{
    std::string temp = std::string(path) + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if(!f)
    {
        printconsole("%s: could not write %s", command, path);
        return false;
    }
    unsigned char header[tgaheadersize] = {0, 0, 2};
    header[12] = (unsigned char)(width & 0xFF);
    header[13] = (unsigned char)(width >> 8);
    header[14] = (unsigned char)(height & 0xFF);
    header[15] = (unsigned char)(height >> 8);
    header[16] = 24;
    bool ok = fwrite(header, 1, sizeof(header), f) == sizeof(header);
    std::string row(size_t(width) * 3, '\0');
    for(int y = height - 1; ok && y >= 0; y--)
    {
        for(int x = 0; x < width; x++) pixel(x, y, reinterpret_cast<unsigned char *>(&row[size_t(x) * 3]));
        ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if(fclose(f) != 0) ok = false;
    if(!ok || rename(temp.c_str(), path) != 0)
    {
        remove(temp.c_str());
        printconsole("%s: could not write %s", command, path);
        return false;
    }
    return true;
}

// TGA sides are 16 bits wide.
static bool fitstga(const char *command, const imagedata *image)
{
    if(image->width <= 0xFFFF && image->height <= 0xFFFF) return true;
    printconsole("%s: image too large for a TGA file (%dx%d)", command, image->width, image->height);
    return false;
}

void flipnormalmapy(const char *destination, const char *source)
{
    imagedata *image = loadnormalmap("flipnormalmapy", source);
    if(!image) return;
    if(fitstga("flipnormalmapy", image))
    {
        int bpp = image->bytesperpixel();
        writetga("flipnormalmapy", destination, image->width, image->height, [&](int x, int y, unsigned char *out) {
            const unsigned char *p = image->pixels + (size_t(y) * image->width + x) * bpp;
            out[0] = p[2];
            out[1] = 255 - p[1];
            out[2] = p[0];
        });
    }
    freeimage(image);
}
COMMAND(flipnormalmapy, "ss");

void mergenormalmaps(const char *first, const char *second)
{
    imagedata *a = loadnormalmap("mergenormalmaps", first);
    if(!a) return;
    imagedata *b = loadnormalmap("mergenormalmaps", second);
    if(!b)
    {
        freeimage(a);
        return;
    }
    if(a->width != b->width || a->height != b->height)
        printconsole("mergenormalmaps: %s is %dx%d but %s is %dx%d", first, a->width, a->height, second, b->width,
                     b->height);
    else if(fitstga("mergenormalmaps", b))
    {
        int abpp = a->bytesperpixel(), bbpp = b->bytesperpixel();
        writetga("mergenormalmaps", second, b->width, b->height, [&](int x, int y, unsigned char *out) {
            const unsigned char *pa = a->pixels + (size_t(y) * a->width + x) * abpp;
            const unsigned char *pb = b->pixels + (size_t(y) * b->width + x) * bbpp;
            double n[3];
            for(int k = 0; k < 3; k++) n[k] = 2 * (pb[k] * 2 / 255.0 - 1) + (pa[k] * 2 / 255.0 - 1);
            double length = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if(length > 0) for(double &v : n) v /= length;
            else n[0] = n[1] = 0, n[2] = 1;   // opposite normals cancel: face straight out
            for(int k = 0; k < 3; k++) out[2 - k] = (unsigned char)(255 * (n[k] + 1) / 2);
        });
    }
    freeimage(a);
    freeimage(b);
}

// A third argument is accepted and ignored.
static void mergenormalmapscommand(const char *first, const char *second, const char *)
{
    mergenormalmaps(first, second);
}
COMMANDNAMED("mergenormalmaps", mergenormalmapscommand, "sss");
