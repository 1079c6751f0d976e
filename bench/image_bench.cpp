// The slot image work on a 512 x 512 image, side by side with a memcpy of
// the same bytes and with IMG_Load of the same image from a file: folding a
// decal into it, a quarter turn, a shift, and normalising an SDL surface.
// Prints figures only; asserts nothing.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/benchtime.h"
#include "engine/render/render.h"

// Times each image operation with bestms over the same 512 x 512 patterned image and prints the
// results at the end. The pattern is first written out as a TGA, so that IMG_Load and the surface
// normaliser work from a real file. The folds, turns and shift then run on one base image in
// sequence, each starting from what the previous step left, so their order fixes their input. The
// memcpy and IMG_Load times are the divisors for the printed ratios.
enum
{
    side = 512,
    rounds = 20
};


// The caller owns the result and releases it with freeimage. Because 31 is odd, the bytes run
// through all 256 values before repeating.
static imagedata *pattern(int bpp)
{
    imagedata *image = newimage(side, side, bpp);
    for(size_t i = 0; i < size_t(image->rowbytes()) * side; i++) image->pixels[i] = (unsigned char)(i * 31);
    return image;
}

int main()
{
    SDL_Init(0);
    const char *path = "/tmp/morvelt-image-bench.tga";
    {
        // an uncompressed 24-bit TGA of the pattern
        imagedata *image = pattern(24);
        FILE *f = fopen(path, "wb");
        unsigned char header[18] = {0, 0, 2};
        // Width and height are stored low byte first: 512 is 0x200, so each pair holds 0x00, 0x02.
        header[12] = side & 0xFF, header[13] = side >> 8, header[14] = side & 0xFF, header[15] = side >> 8;
        header[16] = 24;
        fwrite(header, 1, 18, f);
        // TGA rows have no padding, so this counts on rowbytes() being 512 * 3 = 1536.
        fwrite(image->pixels, 1, size_t(image->rowbytes()) * side, f);
        fclose(f);
        freeimage(image);
    }
    size_t bytes = size_t(side) * side * 3;
    std::vector<unsigned char> from(bytes, 7), to(bytes);
    double copy = bestms(rounds, [&] {
        memcpy(to.data(), from.data(), bytes);
        // The empty assembly claims to read the buffer, which stops the optimiser from dropping a
        // copy whose result is otherwise unused.
        __asm__ __volatile__("" ::"r"(to.data()) : "memory");
    });
    double load = bestms(rounds, [&] { SDL_FreeSurface(IMG_Load(path)); });
    SDL_Surface *surface = IMG_Load(path);
    // Each round frees only the returned image; the surface serves all rounds and is freed
    // afterwards.
    double normalise = bestms(rounds, [&] { freeimage(normalisesurface(surface)); });
    SDL_FreeSurface(surface);
    imagedata *base = pattern(24), *decal = pattern(32);
    double fold = bestms(rounds, [&] { foldintoprimary(base, decal, IMAGE_DECAL, nullptr); });
    double normalfold = bestms(rounds, [&] { foldintoprimary(base, decal, IMAGE_NORMAL, nullptr); });
    freeimage(decal);
    // The returned pointer must replace base, as each round turns the previous round's result.
    double rotate = bestms(rounds, [&] { base = rotateimage(base, 1, IMAGE_PRIMARY); });
    double rotatenormal = bestms(rounds, [&] { base = rotateimage(base, 1, IMAGE_NORMAL); });
    double shift = bestms(rounds, [&] { base = shiftimage(base, 100, 37); });
    freeimage(base);
    remove(path);
    printf("512 x 512 image, 24 bits (best of %d)\n", rounds);
    printf("  %-36s %8.3f ms\n", "memcpy of the same bytes", copy);
    printf("  %-36s %8.3f ms\n", "IMG_Load of the same image (TGA)", load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "normalise the loaded surface", normalise,
           normalise / copy, normalise / load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "fold a 32-bit decal", fold, fold / copy, fold / load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "fold a normal map", normalfold, normalfold / copy,
           normalfold / load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "rotate a quarter turn", rotate, rotate / copy,
           rotate / load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "rotate a normal map", rotatenormal,
           rotatenormal / copy, rotatenormal / load);
    printf("  %-36s %8.3f ms  %6.1fx memcpy  %5.2fx IMG_Load\n", "shift by (100, 37)", shift, shift / copy,
           shift / load);
    return 0;
}
