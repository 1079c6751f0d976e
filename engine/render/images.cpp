// Texture images: loading through SDL_image into packed top-down RGB or RGBA
// rows, the slot transforms (rotation and offset), the upload with the
// engine's fixed filtering rules, and the store that shares one texture per
// key.
#include "engine/render/render.h"
#include "engine/render/glext.h"
#include "console.h"

#include <SDL.h>
#include <SDL_image.h>

// Callers use the result without a null test, since a bad size, a depth other than 24 or 32 or a
// failed allocation goes to fatalerror. The pixels are uninitialised, so the caller must write the
// whole buffer; freeimage releases it.
imagedata *newimage(int width, int height, int bpp)
{
    if(width < 1 || height < 1 || width > maximagesize || height > maximagesize || (bpp != 24 && bpp != 32))
        fatalerror("create surface", "");
    imagedata *image = new(std::nothrow) imagedata;
    if(!image) fatalerror("create surface", "");
    image->width = width;
    image->height = height;
    image->bpp = bpp;
    image->pixels = new(std::nothrow) unsigned char[size_t(width) * size_t(height) * size_t(bpp / 8)];
    if(!image->pixels) fatalerror("create surface", "");
    return image;
}

void freeimage(imagedata *image)
{
    if(!image) return;
    delete[] image->pixels;
    delete image;
}

// A channel mask as a shift and the largest value it holds after shifting;
// any mask works, contiguous or not.
struct channel
{
    // For the mask 0xF800 the shift is 11 and top is 31, so a stored 16 reads as 16 * 255 / 31 =
    // 131 and a stored 31 as 255.
    unsigned int mask;
    int shift;
    unsigned int top;

    explicit channel(unsigned int m) : mask(m), shift(0), top(0)
    {
        // A zero mask has no set bit, and the shift loop below would not stop at one.
        if(!m) return;
        while(!((m >> shift) & 1)) shift++;
        top = m >> shift;
    }

    unsigned char read(unsigned int pixel, unsigned char absent) const
    {
        if(!mask) return absent;
        // The wide type is needed because a mask may cover up to 32 bits, and such a value times
        // 255 does not fit in an unsigned int.
        unsigned long long v = (pixel & mask) >> shift;
        return (unsigned char)(v * 255 / top);
    }
};

// Which byte of a pixel a mask of exactly eight bits on a byte boundary
// selects; an absent alpha mask is place -1.
static bool byteplace(unsigned int mask, int bpp, int &place)
{
    // Success with place -1 suits alpha, which then reads as opaque; normalisepixels separately
    // insists that the three colours have a real place.
    if(!mask)
    {
        place = -1;
        return true;
    }
    // Here bpp counts bytes, not bits. The mask 0x0000FF00 gives place 1, while a five-bit mask
    // matches nothing and sends the image down the slower path.
    for(int k = 0; k < bpp; k++)
        if(mask == 0xFFu << (8 * k))
        {
            place = k;
            return true;
        }
    return false;
}

// Returns a new packed image that the caller owns, or null with a short reason in *error when
// error is not null. The source pixels are only read.
imagedata *normalisepixels(const surfacelayout &layout, const void *pixels, size_t size, const char **error)
{
    const char *reason = nullptr;
    int bpp = layout.bytesperpixel;
    // The order matters: height is known to be at least 1 before height - 1 is taken as an
    // unsigned size. The last row needs no padding, so width 5 at 3 bytes, pitch 16 and height 2
    // require 16 + 15 = 31 bytes.
    if(bpp != 3 && bpp != 4) reason = "depth";
    else if(layout.width < 1 || layout.height < 1 || layout.width > maximagesize || layout.height > maximagesize)
        reason = "size";
    else if(layout.pitch < layout.width * bpp) reason = "pitch";
    else if(!pixels || size_t(layout.pitch) * size_t(layout.height - 1) + size_t(layout.width) * size_t(bpp) > size)
        reason = "truncated";
    if(reason)
    {
        if(error) *error = reason;
        return nullptr;
    }
    channel r(layout.rmask), g(layout.gmask), b(layout.bmask), a(layout.amask);
    imagedata *image = newimage(layout.width, layout.height, bpp * 8);
    const unsigned char *source = static_cast<const unsigned char *>(pixels);
    unsigned char *out = image->pixels;
    // the usual case, every channel a whole byte of the pixel: bytes are
    // picked by place (pixel words are little-endian here)
    int place[4] = {-1, -1, -1, -1};
    // Red, green and blue must be present for this path, but a four-byte pixel may lack alpha. For
    // three-byte pixels the alpha mask is ignored.
    if(SDL_BYTEORDER == SDL_LIL_ENDIAN && byteplace(layout.rmask, bpp, place[0]) && byteplace(layout.gmask, bpp, place[1]) &&
       byteplace(layout.bmask, bpp, place[2]) && place[0] >= 0 && place[1] >= 0 && place[2] >= 0 &&
       (bpp == 3 || byteplace(layout.amask, bpp, place[3])))
    {
        for(int y = 0; y < layout.height; y++)
        {
            // Rows start at multiples of the pitch, which skips padding in the source, while out
            // simply runs on and leaves the result packed.
            const unsigned char *row = source + size_t(y) * size_t(layout.pitch);
            for(int x = 0; x < layout.width; x++, row += bpp, out += bpp)
            {
                // With a red mask of 0xFF0000 and a blue mask of 0xFF, the places are 2, 1, 0 and
                // the bytes 10, 20, 30 become 30, 20, 10.
                out[0] = row[place[0]];
                out[1] = row[place[1]];
                out[2] = row[place[2]];
                if(bpp == 4) out[3] = place[3] < 0 ? 255 : row[place[3]];
            }
        }
        return image;
    }
    for(int y = 0; y < layout.height; y++)
    {
        const unsigned char *row = source + size_t(y) * size_t(layout.pitch);
        for(int x = 0; x < layout.width; x++, row += bpp)
        {
            // SDL keeps 3-byte pixels as bytes in the order of a little-endian
            // word on little-endian machines and 4-byte ones as native words
            unsigned int pixel;
            // Copied rather than read through a pointer, because a row need not be aligned for an
            // unsigned int.
            if(bpp == 4) memcpy(&pixel, row, 4);
            else if(SDL_BYTEORDER == SDL_LIL_ENDIAN) pixel = row[0] | (row[1] << 8) | (row[2] << 16);
            else pixel = (row[0] << 16) | (row[1] << 8) | row[2];
            *out++ = r.read(pixel, 0);
            *out++ = g.read(pixel, 0);
            *out++ = b.read(pixel, 0);
            if(bpp == 4) *out++ = a.read(pixel, 255);
        }
    }
    return image;
}

imagedata *normalisesurface(void *surface, const char **error)
{
    SDL_Surface *s = static_cast<SDL_Surface *>(surface);
    if(!s || !s->format || !s->pixels)
    {
        if(error) *error = "no pixels";
        return nullptr;
    }
    // Palette images and other depths are refused, not converted. The text "depth" is compared in
    // loadtextureimage, so it must stay the same in both places.
    if(s->format->palette || (s->format->BitsPerPixel != 24 && s->format->BitsPerPixel != 32))
    {
        if(error) *error = "depth";
        return nullptr;
    }
    // BytesPerPixel decides the depth of the result, so a 24-bit surface stored in four bytes
    // comes out as 32-bit, opaque if it has no alpha mask.
    surfacelayout layout = {s->w, s->h, s->pitch, s->format->BytesPerPixel, s->format->Rmask, s->format->Gmask,
                            s->format->Bmask, s->format->Amask};
    if(SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    imagedata *image = normalisepixels(layout, s->pixels, size_t(s->pitch) * size_t(s->h), error);
    if(SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return image;
}

imagedata *loadimagefile(const char *path, const char **error)
{
    SDL_Surface *s = IMG_Load(path);
    if(!s)
    {
        if(error) *error = "load";
        return nullptr;
    }
    // The pixels are copied into a separate image, so the surface can be freed at once whether or
    // not the conversion worked.
    imagedata *image = normalisesurface(s, error);
    SDL_FreeSurface(s);
    return image;
}

// An explicit path wins over the slot's name, yet the slot's rotation and offset still apply to
// it. Null means nothing was loaded; otherwise the caller owns the image.
imagedata *loadtextureimage(const char *path, slotimage *slot, bool warn)
{
    fixedstring slotpath;
    if(!path && slot)
    {
        formatfixed(slotpath, "packages/%s", slot->name);
        nativepath(slotpath);
        path = slotpath;
    }
    if(!path) return nullptr;
    drawprogress(0, path, 0, nullptr);
    const char *error = nullptr;
    imagedata *image = loadimagefile(path, &error);
    if(!image)
    {
        // A wrong depth is reported even when warn is false; other failures are silent unless the
        // caller asked for warnings.
        if(error && !strcmp(error, "depth")) printconsole("texture must be 24 or 32 bpp: %s", path);
        else if(warn) printconsole("could not load texture %s", path);
        return nullptr;
    }
    if(slot)
    {
        // Rotation comes first, so the offsets are measured in pixels of the turned image. Both
        // calls may free their argument, so the returned pointer has to replace it.
        if(slot->rotation) image = rotateimage(image, slot->rotation, slot->type);
        if(slot->xoffset || slot->yoffset) image = shiftimage(image, slot->xoffset, slot->yoffset);
    }
    return image;
}

// Consumes the image: a valid code frees it and returns a new one, and a code outside 1 to 5 hands
// the same image back.
imagedata *rotateimage(imagedata *image, int code, int type)
{
    if(code < 1 || code > 5) return image;
    // swap, flip x, flip y by code
    static const bool rules[6][3] = {
        {false, false, false},
        {true, false, true},    // quarter turn clockwise
        {false, true, true},    // half turn
        {true, true, false},    // quarter turn counter-clockwise
        {false, true, false},   // mirrored left to right
        {false, false, true},   // mirrored top to bottom
    };
    bool swap = rules[code][0], flipx = rules[code][1], flipy = rules[code][2];
    int w = image->width, h = image->height, bpp = image->bytesperpixel();
    // Quarter turns exchange width and height, so a 4 by 2 image becomes 2 by 4.
    imagedata *out = newimage(swap ? h : w, swap ? w : h, image->bpp);
    bool normalmap = type == IMAGE_NORMAL || type == IMAGE_NORMALSOLO;
    for(int y = 0; y < h; y++)
    {
        for(int x = 0; x < w; x++)
        {
            // Flips are applied in source coordinates, before the swap. For code 1 on a 4 by 2
            // image, pixel (0, 0) flips to (0, 1) and swaps to column 1, row 0: top left goes to
            // top right.
            int fx = flipx ? w - 1 - x : x;
            int fy = flipy ? h - 1 - y : y;
            int column = swap ? fy : fx, row = swap ? fx : fy;
            unsigned char *d = out->pixels + (size_t(row) * out->width + column) * bpp;
            memcpy(d, image->pixels + (size_t(y) * w + x) * bpp, size_t(bpp));
            // Red and green of a normal map hold a direction, which must turn with the pixels or
            // the lighting would come from the wrong side. The order is again flip, then swap: for
            // code 1, red 200 and green 100 become red 155 and green 200.
            if(normalmap)
            {
                if(flipx) d[0] = 255 - d[0];
                if(flipy) d[1] = 255 - d[1];
                if(swap) std::swap(d[0], d[1]);
            }
        }
    }
    freeimage(image);
    return out;
}

// Moves the image right and down with wrap-around. Like rotateimage it consumes its argument,
// except that a shift of nothing returns the same image.
imagedata *shiftimage(imagedata *image, int x, int y)
{
    int w = image->width, h = image->height, bpp = image->bytesperpixel();
    // Negative offsets count as 0 and large ones wrap: 260 on a width of 256 is 4. The copies
    // below rely on x being less than w.
    x = x < 0 ? 0 : x % w;
    y = y < 0 ? 0 : y % h;
    if(!x && !y) return image;
    imagedata *out = newimage(w, h, image->bpp);
    for(int r = 0; r < h; r++)
    {
        const unsigned char *source = image->pixels + size_t(r) * w * bpp;
        unsigned char *dest = out->pixels + size_t((r + y) % h) * w * bpp;
        // each row in two runs: the part that moves right and the part that wraps
        memcpy(dest + size_t(x) * bpp, source, size_t(w - x) * bpp);
        // The last x pixels of the row come round to its start: with w = 4 and x = 1, the row ABCD
        // becomes DABC.
        memcpy(dest, source + size_t(w - x) * bpp, size_t(x) * bpp);
    }
    freeimage(image);
    return out;
}

// Consumes a 24-bit image and returns an opaque 32-bit copy; a 32-bit image comes back as it is,
// alpha untouched.
imagedata *addalphachannel(imagedata *image)
{
    if(image->bpp == 32) return image;
    imagedata *out = newimage(image->width, image->height, 32);
    size_t count = size_t(image->width) * image->height;
    const unsigned char *s = image->pixels;
    unsigned char *d = out->pixels;
    for(size_t i = 0; i < count; i++, s += 3, d += 4)
    {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
    freeimage(image);
    return out;
}

// Key texts to records; the table owns the records and copies of the keys.
static chaintable<const char *, loadedtexture> &texturetable()
{
    static chaintable<const char *, loadedtexture> table;
    // Built after the table and therefore destroyed before it, so the release at exit still finds
    // a live table whose keys it can free.
    static struct releaser
    {
        ~releaser() { releasetexturestore(); }
    } releaseatexit;
    return table;
}

// The pointer leads into the table, so it must not be kept past releasetexturestore.
loadedtexture *findtexture(const char *key)
{
    return texturetable().find(key);
}

// Does nothing until GL is ready. The texture stays bound afterwards, and the parameters below
// apply to whichever texture is bound, so the bind has to come first.
void uploadtexture(unsigned int glname, int width, int height, const void *pixels, bool clamp, bool mipmap,
                   unsigned int format, unsigned int target)
{
    if(!glready) return;
    glBindTexture(target, glname);
    // Rows are packed: a 24-bit row of 5 pixels is 15 bytes, and GL's default alignment of 4 would
    // expect 16 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Without mipmaps the filter must not ask for them: a texture with only its base level would
    // be incomplete and not be sampled.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLenum type = format == GL_DEPTH_COMPONENT ? GL_FLOAT : GL_UNSIGNED_BYTE;
    if(mipmap)
    {
        // A result other than zero is a GLU error code. GLU also scales sizes that are not powers
        // of two, which glTexImage2D does not do.
        if(gluBuild2DMipmaps(target, GLint(format), width, height, format, type, pixels))
            fatalerror("could not build mipmaps", "");
    }
    else glTexImage2D(target, 0, GLint(format), width, height, 0, format, type, pixels);
}

// Takes over the image and frees it, so the caller must not touch it afterwards. An existing key
// keeps its record, and pointers to that record see the new data.
loadedtexture *storetexture(const char *key, imagedata *image, bool clamp, bool mipmap)
{
    chaintable<const char *, loadedtexture> &table = texturetable();
    loadedtexture *t = table.find(key);
    // The table stores the key pointer itself, so a new entry gets its own copy, which
    // releasetexturestore deletes.
    if(!t) t = &table.access(newstring(key));
    copyfixed(t->name, key);
    t->width = image->width;
    t->height = image->height;
    t->bpp = image->bpp;
    // Without GL the record still carries name and size, with 0 as the texture name.
    t->glname = 0;
    if(glready)
    {
        glGenTextures(1, &t->glname);
        uploadtexture(t->glname, image->width, image->height, image->pixels, clamp, mipmap,
                      image->bpp == 24 ? GL_RGB : GL_RGBA, GL_TEXTURE_2D);
    }
    freeimage(image);
    return t;
}

// Can run more than once, as the quadric is set to null and the table is left empty.
void releasetexturestore()
{
    if(spherequadric)
    {
        gluDeleteQuadric(spherequadric);
        spherequadric = nullptr;
    }
    chaintable<const char *, loadedtexture> &table = texturetable();
    // Keys go first because clearing the table would lose the pointers to them. Between the two
    // steps the table holds dangling keys, so no lookup may come in between.
    table.enumerate([](const char *key, loadedtexture &) { delete[] key; });
    table.clear();
}
