// Cooperative map transfer: uploads on the file channel, MSG_GETMAP, and an
// upload whose write fails.
#include "support/fpsserverfixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

typedef fpsserverfixture FpsMaps;

static const bytes uploadedtext = servertext("[map uploaded to server, \"/getmap\" to receive it]");
static const bytes notext = servertext("no map to send");
static const bytes sendingtext = servertext("server sending map...");

static bytes mapdata(size_t n)
{
    bytes data(n);
    for(size_t k = 0; k < n; k++) data[k] = (unsigned char)(k * 131 + k / 251);
    return data;
}

// Upload straight through the module's entry, as the server core calls it.
static void upload(int cn, const bytes &data)
{
    fpsserverfixture::withrules([&](fpsserver &r) { r.acceptmapupload(cn, data.data(), int(data.size())); });
}

static long heldsize()
{
    return fpsserverfixture::withrules([](fpsserver &r) -> long {
        if(!r.uploadedmap) return -1;
        fseek(r.uploadedmap, 0, SEEK_END);
        return ftell(r.uploadedmap);
    });
}

TEST_F(FpsMaps, UploadOverTheFileChannelAndDownloadTwice)
{
    player *a = join();
    player *b = join();
    ASSERT_TRUE(a && b);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    bytes map = mapdata(200000);
    a->send(CHANNEL_FILE, map);
    EXPECT_TRUE(a->got(uploadedtext, 5000));
    EXPECT_TRUE(b->got(uploadedtext, 5000));

    for(int k = 0; k < 2; k++)
    {
        b->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
        EXPECT_TRUE(b->got(sendingtext)) << k;
        EXPECT_TRUE(b->got(map, 5000, CHANNEL_FILE)) << k;
        EXPECT_TRUE(a->got(wire().i(MSG_GETMAP))) << "relayed like any message";
    }
}

// The file has no name anyone could find or replace.
TEST_F(FpsMaps, UploadIsHeldInAnAnonymousFile)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    upload(a->cn, mapdata(1000));
    std::string link = withrules([](fpsserver &r) {
        char path[64], target[PATH_MAX] = {0};
        snprintf(path, sizeof(path), "/proc/self/fd/%d", fileno(r.uploadedmap));
        ssize_t n = readlink(path, target, sizeof(target) - 1);
        return std::string(target, n > 0 ? size_t(n) : 0);
    });
    EXPECT_NE(std::string::npos, link.find("(deleted)")) << link;
}

TEST_F(FpsMaps, SizeLimitAndEmptyUploads)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    upload(a->cn, mapdata(maxmapupload));
    EXPECT_TRUE(a->got(uploadedtext));
    EXPECT_EQ(maxmapupload, heldsize());

    upload(a->cn, mapdata(maxmapupload + 1));
    EXPECT_FALSE(a->gotwithin(uploadedtext));
    EXPECT_EQ(maxmapupload, heldsize()) << "the earlier upload stays";

    upload(a->cn, bytes());
    EXPECT_FALSE(a->gotwithin(uploadedtext));
    EXPECT_EQ(-1, heldsize());
    a->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
    EXPECT_TRUE(a->got(notext));
}

TEST_F(FpsMaps, WhoMayUpload)
{
    player *a = join();
    ASSERT_TRUE(a);
    int cn = a->cn;
    bytes map = mapdata(500);

    upload(cn, map);
    EXPECT_EQ(-1, heldsize()) << "outside coopedit";

    withrules([cn](fpsserver &r) {
        r.gamemode = MODE_COOPEDIT;
        record(cn)->spectator = true;
    });
    upload(cn, map);
    EXPECT_EQ(-1, heldsize()) << "a spectator that is not the master";

    withrules([cn](fpsserver &) { record(cn)->master = true; });
    upload(cn, map);
    EXPECT_EQ(500, heldsize()) << "the master, spectating or not";
}

// The map outlives mode changes; a spectator may fetch it in coopedit.
TEST_F(FpsMaps, SpectatorGetsTheMapAfterAModeChange)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    bytes map = mapdata(3000);
    upload(a->cn, map);
    int cn = a->cn;
    withrules([](fpsserver &r) { r.gamemode = 3; });
    withrules([cn](fpsserver &r) {
        r.gamemode = MODE_COOPEDIT;
        record(cn)->spectator = true;
    });
    a->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
    EXPECT_TRUE(a->got(sendingtext));
    EXPECT_TRUE(a->got(map, 3000, CHANNEL_FILE));
}

// A write that failed part-way used to leave a truncated map held and
// announced.
TEST_F(FpsMaps, FailedWriteHoldsNoMapAndAnnouncesNothing)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    upload(a->cn, mapdata(100));
    EXPECT_TRUE(a->got(uploadedtext));

    // files of this process may grow to 64 KiB only: the write of a larger
    // upload fails part-way
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    upload(a->cn, mapdata(300000));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldhandler);

    EXPECT_EQ(-1, heldsize());
    EXPECT_FALSE(a->gotwithin(uploadedtext));
    a->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
    EXPECT_TRUE(a->got(notext));
}

// One packet of 5000 requests used to queue the whole map 5000 times; while
// a copy is queued for a client, its further requests are ignored.
TEST_F(FpsMaps, OneQueuedCopyPerClient)
{
    player *a = join();
    ASSERT_TRUE(a);
    withrules([](fpsserver &r) { r.gamemode = MODE_COOPEDIT; });
    bytes map = mapdata(1000);
    upload(a->cn, map);
    ASSERT_TRUE(a->got(uploadedtext));
    a->send(CHANNEL_GAME, bytes(5000, MSG_GETMAP));
    a->pump(500);
    int files = 0, texts = 0;
    for(const testpacket &p : a->pending)
    {
        if(p.channel == CHANNEL_FILE)
        {
            files++;
            EXPECT_EQ(map, p.data);
            continue;
        }
        for(const rigmessage &m : decodemessages(p.data))
        {
            if(m.type != MSG_SERVERTEXT) continue;
            texts++;
            EXPECT_EQ("server sending map...", m.texts[0]);
        }
    }
    EXPECT_EQ(1, files);
    EXPECT_EQ(1, texts);
    a->pending.clear();

    // once the copy has arrived, the next request gets the map again
    a->send(CHANNEL_GAME, wire().i(MSG_GETMAP));
    EXPECT_TRUE(a->got(sendingtext));
    EXPECT_TRUE(a->got(map, 2000, CHANNEL_FILE));
}
