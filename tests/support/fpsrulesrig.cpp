/*
 * Runs the fps server's rules inside the test process against ENet clients on loopback, and
 * decodes what they receive. join() connects a client and ties it to a client slot; send() and
 * tick() give the server work and then call settle(), which moves traffic both ways until it stays
 * quiet. Clients keep raw packets, which are decoded only when a test asks for messages. The
 * client slots and the game server pointer are shared by the whole process, so the destructor has
 * to empty them for the next rig. The last two functions serve tests against a separate server
 * process.
 */
#include "support/fpsrulesrig.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/net/server.h"
#include "support/enetclient.h"

// Decodes a run of messages with the catalogue's field lists; stops at a type
// the catalogue does not know.
static void decodeinto(const std::vector<unsigned char> &bytes, std::vector<rigmessage> &out)
{
    wirereader r(bytes.data(), int(bytes.size()));
    char text[maxwirestring];
    auto ints = [&](rigmessage &m, int n) { for(int k = 0; k < n; k++) m.ints.push_back(unpackint(r)); };
    // The text buffer is reused for each string; push_back copies it into the message.
    auto str = [&](rigmessage &m) { unpackstring(text, r); m.texts.push_back(text); };
    while(!r.atend())
    {
        rigmessage m;
        m.begin = size_t(r.pos);
        m.type = unpackint(r);
        switch(m.type)
        {
            case MSG_CLIENTINFO: str(m); str(m); ints(m, 3); break;
            case MSG_POSITION:
            {
                ints(m, 1);
                // x, y, z, yaw; then pitch, roll, velocity x, y, z
                for(int k = 0; k < 4; k++) m.ints.push_back(unpackuint(r));
                ints(m, 5);
                // The motion value decides whether three more integers follow, so the last one
                // sits at index 11 of ints, or at 14 with the falling flag set.
                int motion = unpackint(r);
                m.ints.push_back(motion);
                if(motion & POSITION_FALLING) ints(m, 3);
                ints(m, 1);
                break;
            }
            case MSG_CHAT:
            case MSG_SERVERTEXT: str(m); break;
            case MSG_MAPCHANGE: str(m); ints(m, 1); break;
            case MSG_ITEMLIST:
                // Pairs up to a closing -1, which is kept: 4, 2, -1 gives exactly those three
                // ints. The overread check ends the loop when a cut-off packet has no -1.
                for(;;)
                {
                    int n = unpackint(r);
                    m.ints.push_back(n);
                    if(n == -1 || r.overread()) break;
                    m.ints.push_back(unpackint(r));
                }
                break;
            case MSG_BASES:
                // The same scheme with three values an entry: the first is tested for -1, then two
                // more are read.
                for(;;)
                {
                    int x = unpackint(r);
                    m.ints.push_back(x);
                    if(x == -1 || r.overread()) break;
                    ints(m, 2);
                }
                break;
            case MSG_SETMASTER: ints(m, 1); str(m); break;
            case MSG_SETTEAM: ints(m, 1); str(m); break;
            case MSG_BASEINFO: ints(m, 1); str(m); str(m); ints(m, 1); break;
            case MSG_TEAMSCORE: str(m); ints(m, 1); break;
            default:
            {
                // The catalogue's size counts the type itself, so a size of 3 means two more
                // integers. With a negative size the next message's start can't be found, so the
                // rest of the packet becomes one last message without fields.
                int size = msgsize(m.type);
                if(size < 0)
                {
                    m.end = bytes.size();
                    out.push_back(m);
                    return;
                }
                ints(m, size - 1);
                break;
            }
        }
        // Keeps end inside the packet even for a message that was cut off, so callers can slice
        // with it.
        m.end = std::min(size_t(r.pos), bytes.size());
        out.push_back(m);
    }
}

bool holdsmessages(const std::vector<unsigned char> &packet, const std::vector<unsigned char> &run, size_t *begin,
                   size_t *end)
{
    // An exact match needs no decoding, so it also works for message types the catalogue lacks. It
    // is also the one case where an empty run is found: in an empty packet.
    if(packet == run)
    {
        if(begin) *begin = 0;
        if(end) *end = packet.size();
        return true;
    }
    if(run.empty() || run.size() > packet.size()) return false;
    std::vector<rigmessage> messages = decodemessages(packet);
    for(size_t i = 0; i < messages.size(); i++)
    {
        size_t from = messages[i].begin;
        // Only spans of whole messages are compared, so equal bytes in the middle of a message
        // don't count. With messages ending at 4, 9 and 12 and a run of 8 bytes, the first start
        // fails because 9 is too far, and the second compares bytes 4 to 11.
        for(size_t j = i; j < messages.size() && messages[j].end - from <= run.size(); j++)
        {
            if(messages[j].end - from != run.size()) continue;
            if(!std::equal(run.begin(), run.end(), packet.begin() + long(from))) break;
            if(begin) *begin = from;
            if(end) *end = messages[j].end;
            return true;
        }
    }
    return false;
}

std::vector<rigmessage> decodemessages(const std::vector<unsigned char> &bytes)
{
    std::vector<rigmessage> out;
    decodeinto(bytes, out);
    return out;
}

std::vector<rigmessage> rigclient::messages() const
{
    std::vector<rigmessage> out;
    // Each packet is decoded by itself, so begin and end count from the start of that packet, not
    // from the first one.
    for(const auto &packet : packets) decodeinto(packet, out);
    return out;
}

std::vector<rigmessage> rigclient::messages(int type) const
{
    std::vector<rigmessage> out;
    for(const rigmessage &m : messages()) if(m.type == type) out.push_back(m);
    return out;
}

bool rigclient::received(const std::vector<unsigned char> &bytes) const
{
    for(const auto &packet : packets) if(holdsmessages(packet, bytes)) return true;
    return false;
}

std::vector<std::string> rigclient::servertexts() const
{
    std::vector<std::string> out;
    // texts[0] exists for each of these, because decoding this type stores exactly one string.
    for(const rigmessage &m : messages(MSG_SERVERTEXT)) out.push_back(m.texts[0]);
    return out;
}

fpsrulesrig::fpsrulesrig()
{
    testenetinit();
    gameserver = &server;
    remoteclientcount = 0;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.7.1");
    // Port 0 lets the system pick a free port, so rigs in parallel test processes don't collide;
    // join() reads the number back.
    address.port = 0;
    host = enet_host_create(&address, maxserverpeers, numchannels, 0, 0);
}

fpsrulesrig::~fpsrulesrig()
{
    // the slots are the server core's and outlive this rig: leave them empty
    for(clientslot *slot : clientslots)
    {
        slot->type = SLOT_EMPTY;
        slot->peer = nullptr;
    }
    remoteclientcount = 0;
    for(rigclient *client : clients)
    {
        if(client->host) enet_host_destroy(client->host);
        delete client;
    }
    if(host) enet_host_destroy(host);
    // Cleared only while it still points at this rig's server, which is about to be destroyed; a
    // pointer set by someone else is left alone.
    if(gameserver == &server) gameserver = nullptr;
}

clientrecord &fpsrulesrig::record(const rigclient *client)
{
    // Valid only after join() has set cn to the client's slot number.
    return *static_cast<clientrecord *>(clientslots[client->cn]->info);
}

rigclient *fpsrulesrig::join(bool welcome)
{
    if(!host) return nullptr;
    ENetAddress address;
    // Asked for the port the system chose; the host part is overwritten on the next line.
    enet_socket_get_address(host->socket, &address);
    enet_address_set_host(&address, "127.0.7.1");

    rigclient *client = new rigclient();
    client->host = enet_host_create(nullptr, 1, numchannels, 0, 0);
    if(!client->host)
    {
        delete client;
        return nullptr;
    }
    client->peer = enet_host_connect(client->host, &address, numchannels, 0);
    // Listed before the connection is up, so the destructor frees the client even when join()
    // gives up and returns null.
    clients.push_back(client);

    bool up = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Both ends live in this thread, so they are serviced in turn, and the handshake is done only
    // when each side has seen its own connect event.
    while((!up || !client->serverside) && std::chrono::steady_clock::now() < deadline)
    {
        ENetEvent event;
        while(enet_host_service(host, &event, 0) > 0)
        {
            // The connecting peer is taken to be this client, as joins run one at a time. Packets
            // that arrive during the handshake are dropped, not relayed.
            if(event.type == ENET_EVENT_TYPE_CONNECT) client->serverside = event.peer;
            else if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        while(enet_host_service(client->host, &event, 0) > 0)
        {
            if(event.type == ENET_EVENT_TYPE_CONNECT) up = true;
            else if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if(!up || !client->serverside) return nullptr;

    clientslot *slot = newclientslot();
    // a reused slot would carry an earlier test's name and vote
    *static_cast<clientrecord *>(slot->info) = clientrecord();
    slot->type = SLOT_REMOTE;
    slot->peer = client->serverside;
    // settle() finds the slot through this pointer when a packet or a disconnect comes in.
    client->serverside->data = slot;
    copyfixed(slot->hostname, "rig");
    client->cn = slot->num;

    // Zero means admitted. A refused client is still returned, not null, and the test reads
    // disconnected and reason, which settle() fills in when the disconnect arrives.
    int reason = server.admitremoteclient(slot->num, client->serverside->address.host);
    if(reason) dropclient(slot->num, reason);
    else if(welcome) deliverwelcome(slot->num);
    settle();
    return client;
}

void fpsrulesrig::send(rigclient *client, const bytes &packet)
{
    ENetPacket *p = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(client->peer, CHANNEL_GAME, p);
    enet_host_flush(client->host);
    settle();
}

void fpsrulesrig::settle()
{
    // One empty poll proves little, as a packet may still be on its way, so 15 idle rounds in a
    // row of about 1 ms are needed and any event starts the count again. The deadline stops this
    // when traffic never ceases.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int quiet = 0;
    while(quiet < 15 && std::chrono::steady_clock::now() < deadline)
    {
        bool moved = false;
        ENetEvent event;
        while(host && enet_host_service(host, &event, 0) > 0)
        {
            moved = true;
            clientslot *slot = static_cast<clientslot *>(event.peer->data);
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                if(slot && event.channelID == CHANNEL_GAME) relayclientpacket(event.packet, slot->num);
                // Relaying may have queued this same packet for other peers. ENet then holds
                // references and frees it after the last send, so it is destroyed here only when
                // nobody holds it.
                if(event.packet->referenceCount == 0) enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT && slot)
            {
                // The rules are told while the slot is still filled. Clearing the peer's data
                // afterwards keeps later events on that peer from reaching a slot that may have a
                // new owner.
                server.onremoteclientleft(slot->num);
                slot->type = SLOT_EMPTY;
                slot->peer = nullptr;
                event.peer->data = nullptr;
            }
        }
        for(rigclient *client : clients)
        {
            while(client->host && enet_host_service(client->host, &event, 0) > 0)
            {
                moved = true;
                if(event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    if(event.channelID == CHANNEL_GAME)
                    {
                        // The bytes are copied because the packet is destroyed right after;
                        // packets on other channels are freed without being kept.
                        client->packets.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                    }
                    enet_packet_destroy(event.packet);
                }
                else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
                {
                    client->disconnected = true;
                    client->reason = event.data;
                }
            }
        }
        if(moved) quiet = 0;
        else
        {
            quiet++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // as the server slice counts them
    remoteclientcount = 0;
    // Counted afresh from the slots, since the traffic above may have emptied some of them.
    for(clientslot *slot : clientslots) if(slot->type == SLOT_REMOTE) remoteclientcount++;
}

void fpsrulesrig::tick(int seconds)
{
    server.servertick(seconds);
    settle();
}

void fpsrulesrig::clearall()
{
    for(rigclient *client : clients) client->clear();
}

bool startrulesserver(testserverprocess &server, const char *ip)
{
    if(testserverprocess::programpath().empty()) return false;
    if(!server.start({std::string("-i") + ip, "-m"})) return false;
    // generous: under the sanitizers and a parallel test run start-up is slow
    return server.waitforoutput("dedicated server started, waiting for clients...", 20000);
}

bool awaitmessage(testclient &client, int type, rigmessage *found, int timeoutms,
                  std::vector<std::vector<unsigned char>> *packets)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    for(;;)
    {
        // Worked out again for each packet, so a stream of other messages can't stretch the wait
        // beyond timeoutms.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if(left <= 0) return false;
        testpacket packet;
        if(!client.receive(packet, left)) return false;
        if(packet.channel != CHANNEL_GAME) continue;
        // Takes the packet whole, before the search. A remainder put back below is added again as
        // a packet of its own if a later call reads it.
        if(packets) packets->push_back(packet.data);
        for(const rigmessage &m : decodemessages(packet.data))
        {
            if(m.type != type) continue;
            if(found) *found = m;
            // the messages gathered behind it in the same packet are read next
            if(m.end < packet.data.size())
            {
                testpacket rest;
                rest.channel = packet.channel;
                rest.data.assign(packet.data.begin() + long(m.end), packet.data.end());
                // Put at the front so it is read before packets that came later. If the match ends
                // at 9 in a packet of 20 bytes, the last 11 go back, while messages ahead of the
                // match are dropped.
                client.pending.insert(client.pending.begin(), rest);
            }
            return true;
        }
    }
}
