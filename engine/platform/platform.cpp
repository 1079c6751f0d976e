#include "engine/platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/resource.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#ifdef __linux__
#include <cerrno>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#endif

void showfatalerrordialog(const char *title, const char *text)
{
#ifdef _WIN32
    MessageBoxA(nullptr, text, title, MB_OK | MB_SYSTEMMODAL);
#else
    // the text normally ends in its own newline; add one only when it does not
    size_t length = strlen(text);
    bool newline = length > 0 && text[length - 1] == '\n';
    fprintf(stderr, "%s: %s%s", title, text, newline ? "" : "\n");
    fflush(stderr);
#endif
}

#ifdef _WIN32
char *clipboardtext()
{
    if(!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr)) return nullptr;
    char *copy = nullptr;
    HANDLE data = GetClipboardData(CF_TEXT);
    if(data)
    {
        const char *text = static_cast<const char *>(GlobalLock(data));
        if(text)
        {
            size_t length = strlen(text);
            copy = new char[length + 1];
            memcpy(copy, text, length + 1);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return copy;
}

bool listfolder(const char *pattern, void (*found)(const char *name, void *context), void *context)
{
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(pattern, &entry);
    if(listing == INVALID_HANDLE_VALUE) return false;
    do
    {
        if(strcmp(entry.cFileName, ".") && strcmp(entry.cFileName, "..")) found(entry.cFileName, context);
    }
    while(FindNextFileA(listing, &entry));
    FindClose(listing);
    return true;
}
#else
// How long a paste waits for the clipboard's owner to hand over its text.
static const int clipboardwaitms = 500;
// The most clipboard text taken in one request (in 32-bit units, X11's measure).
static const long clipboardmaxwords = 1L << 20;

// Asks the CLIPBOARD selection's owner to convert it to text into a property
// of a window of our own, waits for the answer and reads the property.
char *clipboardtext()
{
    const char *displayname = getenv("DISPLAY");
    if(!displayname || !*displayname) return nullptr;
    Display *display = XOpenDisplay(nullptr);
    if(!display) return nullptr;
    char *copy = nullptr;
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "MORVELT_PASTE", False);
    if(XGetSelectionOwner(display, clipboard) != None)
    {
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        XFlush(display);
        bool answered = false, converted = false;
        for(int waited = 0; !answered && waited < clipboardwaitms;)
        {
            while(XPending(display))
            {
                XEvent event;
                XNextEvent(display, &event);
                if(event.type == SelectionNotify && event.xselection.requestor == window)
                {
                    answered = true;
                    converted = event.xselection.property != None;
                }
            }
            if(answered) break;
            pollfd wait = {ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 20);
            waited += 20;
        }
        if(converted)
        {
            Atom type;
            int format;
            unsigned long count, remaining;
            unsigned char *data = nullptr;
            if(XGetWindowProperty(display, window, property, 0, clipboardmaxwords, True, AnyPropertyType, &type, &format,
                                  &count, &remaining, &data) == Success && data)
            {
                if(format == 8 && (type == utf8 || type == XA_STRING))
                {
                    copy = new char[count + 1];
                    memcpy(copy, data, count);
                    copy[count] = '\0';
                }
                XFree(data);
            }
        }
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    return copy;
}

bool listfolder(const char *pattern, void (*found)(const char *name, void *context), void *context)
{
    const char *slash = strrchr(pattern, '/');
    std::string folder = slash ? std::string(pattern, size_t(slash - pattern)) : std::string(".");
    if(folder.empty()) folder = "/";
    const char *glob = slash ? slash + 1 : pattern;
    // the Windows listing's "*.*" takes names without a dot too
    bool everything = !strcmp(glob, "*.*") || !strcmp(glob, "*");
    DIR *listing = opendir(folder.c_str());
    if(!listing) return false;
    while(dirent *entry = readdir(listing))
    {
        const char *name = entry->d_name;
        if(!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if(everything || fnmatch(glob, name, 0) == 0) found(name, context);
    }
    closedir(listing);
    return true;
}
#endif

#ifdef _WIN32
void raiseprocesspriority()
{
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}
#else
void raiseprocesspriority()
{
    // a higher priority than ordinary programs; without the privilege the
    // call fails and the priority stays
    setpriority(PRIO_PROCESS, 0, -5);
}
#endif

#ifdef __linux__
// The smallest allowance that is not the reset to the default (0).
static const unsigned long sleeptimerslackns = 1;

void tightensleeptimer()
{
    // a system that refuses leaves the default allowance
    prctl(PR_SET_TIMERSLACK, sleeptimerslackns, 0, 0, 0);
}
#else
void tightensleeptimer() {}
#endif

#ifdef __linux__
// Datagrams handed to the system in one call.
static const int sendbatch = 256;

int senddatagrams(ENetSocket socket, const ENetAddress *addresses, int count, const void *data, size_t length)
{
    if(socket == ENET_SOCKET_NULL) return 0;
    sockaddr_in names[sendbatch];
    mmsghdr messages[sendbatch];
    iovec bytes = {const_cast<void *>(data), length};
    int taken = 0;
    for(int first = 0; first < count;)
    {
        int n = count - first < sendbatch ? count - first : sendbatch;
        for(int i = 0; i < n; i++)
        {
            const ENetAddress &to = addresses[first + i];
            memset(&names[i], 0, sizeof(names[i]));
            names[i].sin_family = AF_INET;
            names[i].sin_addr.s_addr = to.host;  // already in network order
            names[i].sin_port = ENET_HOST_TO_NET_16(to.port);
            memset(&messages[i], 0, sizeof(messages[i]));
            messages[i].msg_hdr.msg_name = &names[i];
            messages[i].msg_hdr.msg_namelen = sizeof(names[i]);
            messages[i].msg_hdr.msg_iov = &bytes;
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // The call stops at the first datagram it cannot send: those before
        // it went, and a call starting at it reports its error; that one is
        // then skipped.
        int sent = sendmmsg(socket, messages, unsigned(n), MSG_NOSIGNAL);
        if(sent > 0)
        {
            taken += sent;
            first += sent;
        }
        else if(sent < 0 && errno == EINTR) continue;
        else first++;
    }
    return taken;
}

void marksmalldatagrams(ENetSocket socket)
{
    if(socket == ENET_SOCKET_NULL) return;
    // a system that refuses numbers the datagrams as before
    int mode = IP_PMTUDISC_DO;
    setsockopt(socket, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof(mode));
}

int receivedatagrams(ENetSocket socket, unsigned char *buffer, size_t room, receiveddatagram *got, int count)
{
    if(socket == ENET_SOCKET_NULL || count <= 0) return 0;
    sockaddr_in names[sendbatch];
    mmsghdr messages[sendbatch];
    iovec bytes[sendbatch];
    int n = count < sendbatch ? count : sendbatch;
    for(int i = 0; i < n; i++)
    {
        bytes[i] = {buffer + size_t(i) * room, room};
        memset(&messages[i], 0, sizeof(messages[i]));
        messages[i].msg_hdr.msg_name = &names[i];
        messages[i].msg_hdr.msg_namelen = sizeof(names[i]);
        messages[i].msg_hdr.msg_iov = &bytes[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int taken;
    do taken = recvmmsg(socket, messages, unsigned(n), MSG_DONTWAIT, nullptr);
    while(taken < 0 && errno == EINTR);
    if(taken < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for(int i = 0; i < taken; i++)
    {
        got[i].from.host = names[i].sin_addr.s_addr;
        got[i].from.port = ENET_NET_TO_HOST_16(names[i].sin_port);
        got[i].length = messages[i].msg_hdr.msg_flags & MSG_TRUNC ? -1 : int(messages[i].msg_len);
    }
    return taken;
}
#else
void marksmalldatagrams(ENetSocket) {}

int senddatagrams(ENetSocket socket, const ENetAddress *addresses, int count, const void *data, size_t length)
{
    ENetBuffer buffer;
    buffer.data = const_cast<void *>(data);
    buffer.dataLength = length;
    int taken = 0;
    for(int i = 0; i < count; i++)
        if(enet_socket_send(socket, &addresses[i], &buffer, 1) > 0) taken++;
    return taken;
}

int receivedatagrams(ENetSocket socket, unsigned char *buffer, size_t room, receiveddatagram *got, int count)
{
    if(socket == ENET_SOCKET_NULL) return 0;
    int taken = 0;
    while(taken < count)
    {
        ENetBuffer bytes;
        bytes.data = buffer + size_t(taken) * room;
        bytes.dataLength = room;
        int length = enet_socket_receive(socket, &got[taken].from, &bytes, 1);
        if(length == 0)
        {
            // nothing waits, or an empty datagram did: only a wait tells
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            if(enet_socket_wait(socket, &condition, 0) < 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE)) break;
            got[taken++].length = 0;
            continue;
        }
        // a failed receive is taken as a datagram lost, as an oversized one is
        got[taken++].length = length < 0 ? -1 : length;
    }
    return taken;
}
#endif
