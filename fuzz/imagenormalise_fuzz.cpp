// Image normalisation on arbitrary surfaces: any width, height, pitch, depth
// and channel masks over any pixel bytes must either be refused or give a
// packed image, never read outside the bytes given. The result then goes
// through the slot transforms and folds, which must stay inside it.
//
// Input layout (little-endian): width u8, height u8, pitch i16, bytes a pixel
// u8, red, green, blue and alpha masks u32 each, rotation u8, shift x u8,
// shift y u8, fold type u8; the rest are the pixels.
#include <cstdint>
#include <cstring>

#include "engine/render/render.h"

enum { headersize = 1 + 1 + 2 + 1 + 16 + 4 };

static unsigned int word(const uint8_t *p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < headersize) return 0;
    surfacelayout layout;
    layout.width = data[0];
    layout.height = data[1];
    layout.pitch = int16_t(data[2] | data[3] << 8);
    layout.bytesperpixel = data[4];
    layout.rmask = word(data + 5);
    layout.gmask = word(data + 9);
    layout.bmask = word(data + 13);
    layout.amask = word(data + 17);
    int rotation = data[21] % 7, sx = data[22], sy = data[23], type = data[24] % 8;
    // the pixels in a buffer of their own, so that any read past them is caught
    size_t count = size - headersize;
    uint8_t *pixels = new uint8_t[count ? count : 1];
    memcpy(pixels, data + headersize, count);
    const char *reason = nullptr;
    imagedata *image = normalisepixels(layout, count ? pixels : nullptr, count, &reason);
    delete[] pixels;
    if(!image) return 0;
    image = rotateimage(image, rotation, type);
    image = shiftimage(image, sx - 64, sy - 64);
    imagedata *partner = newimage(1 + sx % 3, 1 + sy % 3, type & 1 ? 32 : 24);
    memset(partner->pixels, sx, size_t(partner->rowbytes()) * partner->height);
    const float glow[3] = {0.5f, 1.0f, 2.0f};
    foldintoprimary(image, partner, type, glow);
    image = foldintoalpha(image, partner, type);
    freeimage(partner);
    freeimage(image);
    return 0;
}
