/*
 * Runs each of the game's wire writers on a fresh wirewriter, appends the bytes it produced to
 * data, and returns the same object so that calls chain in wire order.
 */
#include "support/packetbuilder.h"

#include "games/fps/protocol.h"
#include "shared/wire.h"

// Appends what one writer call produced.
template <class F> static void append(bytes &data, F write)
{
    wirewriter w;
    write(w);
    data.insert(data.end(), w.data, w.data + w.length);
}

wire &wire::i(int value)
{
    append(data, [value](wirewriter &w) { packint(w, value); });
    return *this;
}

wire &wire::i(std::initializer_list<int> values)
{
    for(int v : values) i(v);
    return *this;
}

wire &wire::u(int value)
{
    append(data, [value](wirewriter &w) { packuint(w, value); });
    return *this;
}

wire &wire::s(const char *text)
{
    append(data, [text](wirewriter &w) { packstring(text, w); });
    return *this;
}

wire &wire::raw(const bytes &b)
{
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}

wire &wire::cut(size_t n)
{
    if(n < data.size()) data.resize(n);
    return *this;
}

wire &wire::position(int cn, float x, float y, float z, int state, int yaw, int motion)
{
    i(MSG_POSITION).i(cn).u(int(x * 16)).u(int(y * 16)).u(int(z * 16)).u(yaw);
    for(int k = 0; k < 5; k++) i(0);
    // The state's low three bits move to bits 4 to 6, so state 3 is sent as 48.
    return i(motion).i((state & 7) << 4);
}
