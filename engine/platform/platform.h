// The small platform layer: the few services that differ between operating
// systems live behind these functions, implemented in platform.cpp.
#ifndef MORVELT_PLATFORM_H
#define MORVELT_PLATFORM_H

#include <enet/enet.h>

#include <cstddef>

// Shows a fatal-error message with an OK button and waits until it is closed.
// On Windows this is a system-modal message box with no owner window. Other
// systems have no system-modal dialog, and a window that waits for a click
// would hang every headless run (servers, tests under a virtual display), so
// there the title and text go to standard error as one line
// "<title>: <text>" and the call returns at once.
void showfatalerrordialog(const char *title, const char *text);

// The plain text the system clipboard offers, as a new owned text (delete[]),
// or null when there is none. On X11 systems this is the CLIPBOARD selection
// of the display named by DISPLAY; without a display there is nothing to paste.
char *clipboardtext();

// Lists the entries of a folder whose names match a pattern "<folder><sep><glob>",
// such as "packages/base/*.ogz", calling found(name, context) for each in the
// order the system gives them. "*.*" matches every name, with or without a
// dot. The folder's own and parent entries are left out. False when the
// folder cannot be listed.
bool listfolder(const char *pattern, void (*found)(const char *name, void *context), void *context);

// Raises the process priority to high, once, when a dedicated server starts;
// a system that refuses (no privilege) leaves it as it was.
void raiseprocesspriority();

// Asks the system to end the sleeps of the calling thread, and of the threads
// it starts afterwards, as close to their time as it can. Linux otherwise lets
// a sleep run up to 50 microseconds late so as to wake several together, and
// a loop that sleeps in every pass adds that lateness up pass by pass.
// Other systems give no way to lower it; there the call does nothing.
void tightensleeptimer();

// Sends the same bytes as one datagram to each of the count addresses, in
// their order, from a datagram socket of the networking library, as
// enet_socket_send would one by one but in as few system calls as the system
// allows (Linux: batches of sendmmsg). A datagram the system refuses is
// skipped and the ones after it are still sent; none is sent twice. Gives
// the number of datagrams the system took.
int senddatagrams(ENetSocket socket, const ENetAddress *addresses, int count, const void *data, size_t length);

// Marks the datagrams a socket sends as never to be split on their way
// (where the system allows it). Meant for small datagrams: the system then
// need not number each one for its reassembly, which is work on every send.
void marksmalldatagrams(ENetSocket socket);

// One datagram taken by receivedatagrams: its sender and its length, or -1
// when it was longer than its room (the rest is lost, as
// enet_socket_receive loses it).
struct receiveddatagram
{
    ENetAddress from;
    int length;
};

// Takes up to count datagrams waiting on a non-blocking datagram socket of
// the networking library, the i-th into buffer + i * room (count * room
// bytes) and its sender and length into got[i], in the order they arrived,
// in as few system calls as the system allows (Linux: recvmmsg). An empty
// datagram is taken with length 0. Gives the number taken, 0 when none
// waits (or socket is none), -1 when the receive failed before the first.
int receivedatagrams(ENetSocket socket, unsigned char *buffer, size_t room, receiveddatagram *got, int count);

#endif
