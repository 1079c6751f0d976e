// The fps client's queue of messages for the server. Each entry is a two-byte
// header (length low 8 bits; length bits 8-14 with bit 7 marking a reliable
// message) followed by the encoded message; the packet builder drains it.
#include <cstdarg>

#include "shared/console.h"
#include "games/fps/fpsclient.h"
#include "games/fps/protocol.h"

static unsigned char queuemessagebuffer[5000];

void fpsclient::queuemessage(int type, const char *format, ...)
{
    // A spectator speaks only to ask for the map, and the master spectator
    // also with its master messages.
    if(cc.spectator && type != MSG_GETMAP && (cc.clientnum != cc.currentmaster || type < MSG_GETMAP)) return;

    wirewriter w(queuemessagebuffer, sizeof(queuemessagebuffer));
    packint(w, type);
    int ints = 1, texts = 0;
    bool reliable = false;
    va_list args;
    va_start(args, format);
    for(const char *f = format; *f; f++)
    {
        switch(*f)
        {
        case 'r': reliable = true; break;
        case 'i':
        {
            int n = 1;
            if(f[1] >= '1' && f[1] <= '9') n = *++f - '0';
            for(int i = 0; i < n; i++) packint(w, va_arg(args, int));
            ints += n;
            break;
        }
        case 's':
            packstring(va_arg(args, const char *), w);
            texts++;
            break;
        default: break;
        }
    }
    va_end(args);

    int size = texts ? 0 : ints;
    int expected = msgsize(type);
    if(size != expected)
    {
        fixedstring text;
        formatfixed(text, "inconsistant msg size for %d (%d != %d)", type, size, expected);
        fatalerror(text, "");
    }
    cc.messages.add(static_cast<unsigned char>(w.length & 0xFF));
    cc.messages.add(static_cast<unsigned char>(((w.length >> 8) & 0x7F) | (reliable ? 0x80 : 0)));
    for(int i = 0; i < w.length; i++) cc.messages.add(queuemessagebuffer[i]);
}
