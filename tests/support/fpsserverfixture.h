// A dedicated fps server inside the test process, for the fps server's rule
// tests: the real server core on a 127.0.6.x address, its slice running on a
// background thread with a clock the test sets, and ENet test clients that
// join it. The test reads and prepares the module's state under the slice's
// lock.
#ifndef MORVELT_TESTS_FPSSERVERFIXTURE_H
#define MORVELT_TESTS_FPSSERVERFIXTURE_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/server.h"
#include "games/fps/fpsserver.h"
#include "support/enetclient.h"
#include "support/fpsrulesrig.h"
#include "support/packetbuilder.h"

inline bytes servertext(const char *text) { return wire().i(MSG_SERVERTEXT).s(text); }

inline long long fixturems()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One joined test client.
struct player : testclient
{
    int cn = -1;
    bytes welcome;

    // Waits for a packet equal to b on the channel, or on the game channel
    // for b as a run of messages inside a packet the server gathered; takes
    // what matched and keeps everything else.
    bool got(const bytes &b, int timeoutms = 2000, int channel = CHANNEL_GAME)
    {
        long long deadline = fixturems() + timeoutms;
        for(;;)
        {
            for(size_t k = 0; k < pending.size(); k++)
            {
                if(pending[k].channel != channel) continue;
                if(pending[k].data == b)
                {
                    pending.erase(pending.begin() + long(k));
                    return true;
                }
                size_t from = 0, to = 0;
                if(channel == CHANNEL_GAME && holdsmessages(pending[k].data, b, &from, &to))
                {
                    bytes &d = pending[k].data;
                    d.erase(d.begin() + long(from), d.begin() + long(to));
                    if(d.empty()) pending.erase(pending.begin() + long(k));
                    return true;
                }
            }
            if(disconnected || fixturems() >= deadline) return false;
            pump(5);
        }
    }

    // Gives the server time, then tells whether a packet equal to b came.
    bool gotwithin(const bytes &b, int ms = 300)
    {
        pump(ms);
        return got(b, 0);
    }

    // Waits for the server to close the connection; the reason, or -1.
    int droppedwith(int timeoutms = 3000)
    {
        long long deadline = fixturems() + timeoutms;
        while(!disconnected && fixturems() < deadline) pump(5);
        return disconnected ? int(disconnectreason) : -1;
    }
};

class fpsserverfixture : public ::testing::Test
{
public:
    enum { fixedclock = 1000000 };

    static inline std::string address;
    static inline std::mutex lock;
    static inline std::atomic<int> clock{fixedclock};
    static inline std::atomic<bool> running{false};
    static inline std::thread slicethread;

    std::vector<std::unique_ptr<player>> players;

    static fpsserver &rules() { return *static_cast<fpsserver *>(gameserver); }

    // Runs f on the module's state while no slice runs.
    template <class F>
    static auto withrules(F f) -> decltype(f(rules()))
    {
        std::lock_guard<std::mutex> guard(lock);
        return f(rules());
    }

    // A free 127.0.6.x address: both server ports bind there. Tests of one
    // binary run as separate processes in parallel, so each takes its own.
    static std::string freeaddress()
    {
        const char *name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        unsigned int start = hashtext(name) % 200;
        for(unsigned int k = 0; k < 240; k++)
        {
            char text[32];
            snprintf(text, sizeof(text), "127.0.6.%u", 10 + (start + k) % 240);
            ENetAddress a;
            enet_address_set_host_ip(&a, text);
            a.port = FPS_GAMEPORT;
            ENetHost *probe = enet_host_create(&a, 1, 2, 0, 0);
            if(!probe) continue;
            a.port = FPS_INFOPORT;
            ENetSocket info = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            bool ok = info != ENET_SOCKET_NULL && enet_socket_bind(info, &a) == 0;
            if(info != ENET_SOCKET_NULL) enet_socket_destroy(info);
            enet_host_destroy(probe);
            if(ok) return text;
        }
        return "";
    }

    static void stopslice()
    {
        if(!running) return;
        running = false;
        if(slicethread.joinable()) slicethread.join();
    }

    static void startonce()
    {
        if(running) return;
        SDL_Init(SDL_INIT_TIMER);
        testenetinit();
        address = freeaddress();
        ASSERT_FALSE(address.empty()) << "no free address in 127.0.6.x";
        static std::string bindswitch;
        bindswitch = "-i" + address;
        handleserverswitch(bindswitch.c_str());
        handleserverswitch("-m");     // no master server: nothing leaves the machine
        handleserverswitch("-c8");
        startserver(true);
        // the first tick moves the server's second to the test clock, so that
        // later ticks see no time pass until a test advances the clock
        runserverframe(clock, 0);
        running = true;
        slicethread = std::thread([] {
            while(running)
            {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    runserverframe(clock, 0);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        atexit(stopslice);
    }

    // A new game state: no map, mode 0, no master, no bans; the game clock
    // far from its next minute so that no timer message interleaves.
    static void resetrules()
    {
        withrules([](fpsserver &r) {
            r.gamemode = 0;
            r.mapname[0] = '\0';
            r.mastermode = MM_OPEN;
            r.currentmaster = -1;
            r.masterchanged = false;
            r.masterpass[0] = '\0';
            r.bans.shrink(0);
            if(r.uploadedmap)
            {
                fclose(r.uploadedmap);
                r.uploadedmap = nullptr;
            }
            r.needitemlist = true;
            r.needbaselist = false;
            r.items.shrink(0);
            r.capture.bases.shrink(0);
            r.capture.scores.shrink(0);
            r.keptscores.shrink(0);
            r.minutesleft = 10;
            r.mapend = clock + 100000;
            r.intermissionend = 0;
            r.mapreload = false;
            clientlimit = 8;
        });
    }

    void SetUp() override
    {
        startonce();
        resetrules();
    }

    void TearDown() override
    {
        for(auto &p : players) p->disconnect();
        long long deadline = fixturems() + 3000;
        while(fixturems() < deadline && withrules([](fpsserver &r) { return r.clients.length(); }) > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        players.clear();
        resetrules();
    }

    // A client that has connected and received its welcome packet (null
    // when the server refused it: then refused holds the client).
    player *join(player **refused = nullptr)
    {
        players.push_back(std::make_unique<player>());
        player &p = *players.back();
        if(refused) *refused = &p;
        if(!p.connect(address.c_str(), FPS_GAMEPORT)) return nullptr;
        long long deadline = fixturems() + 3000;
        while(fixturems() < deadline && !p.disconnected)
        {
            for(size_t k = 0; k < p.pending.size(); k++)
            {
                const bytes &d = p.pending[k].data;
                if(p.pending[k].channel == CHANNEL_GAME && d.size() >= 4 && d[0] == MSG_WELCOME)
                {
                    p.welcome = d;
                    p.cn = d[1];
                    p.pending.erase(p.pending.begin() + long(k));
                    return &p;
                }
            }
            p.pump(5);
        }
        return nullptr;
    }

    player *joinnamed(const char *name, const char *team = "")
    {
        player *p = join();
        if(!p) return nullptr;
        p->send(CHANNEL_GAME, wire().i(MSG_CLIENTINFO).s(name).s(team).i(0).i(100).i(0));
        p->pump(50);
        return p;
    }

    static clientrecord *record(int cn) { return static_cast<clientrecord *>(clientgameinfo(cn)); }

    // Makes cn the master: a claim on a server without a master always succeeds.
    void makemaster(player &p)
    {
        p.send(CHANNEL_GAME, wire().i(MSG_SETMASTER).i(1).s(""));
        long long deadline = fixturems() + 2000;
        int cn = p.cn;
        while(fixturems() < deadline && !withrules([cn](fpsserver &r) { return r.currentmaster == cn; })) p.pump(5);
    }
};

#endif
