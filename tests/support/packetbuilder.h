// Builds game messages and packets for the tests with the game's own codecs:
// i = packint, u = packuint, s = packstring, chained in wire order.
#ifndef MORVELT_TESTS_PACKETBUILDER_H
#define MORVELT_TESTS_PACKETBUILDER_H

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "engine/world/world.h"

typedef std::vector<unsigned char> bytes;

struct wire
{
    bytes data;

    wire &i(int value);
    wire &i(std::initializer_list<int> values);
    wire &u(int value);
    wire &s(const char *text);
    wire &raw(const bytes &b);
    // Only the first n bytes are kept (a packet cut off by its end).
    wire &cut(size_t n);
    // MSG_POSITION of client cn at (x, y, z): the life state goes into the
    // flags' upper bits, yaw and the motion flags as given; pitch, roll and
    // velocity are zero.
    wire &position(int cn, float x, float y, float z, int state = LIFE_ALIVE, int yaw = 0, int motion = 0);

    operator const bytes &() const { return data; }
};

#endif
