// Little-endian fields of the model file formats, read from a checked
// position inside the file's bytes.
#ifndef MORVELT_MODELFILE_H
#define MORVELT_MODELFILE_H

#include <cstdint>
#include <cstring>

#include "tools.h"

inline int32_t readint(const unsigned char *p)
{
    int32_t v;
    memcpy(&v, p, sizeof(v));
    littleendianswap(&v, sizeof(v), 1);
    return v;
}

inline int16_t readshort(const unsigned char *p)
{
    int16_t v;
    memcpy(&v, p, sizeof(v));
    littleendianswap(&v, sizeof(v), 1);
    return v;
}

inline float readfloat(const unsigned char *p)
{
    float f;
    memcpy(&f, p, sizeof(f));
    littleendianswap(&f, sizeof(f), 1);
    return f;
}

#endif
