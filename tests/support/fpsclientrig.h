// A fresh fps client for each test: bound as the engine's game client and
// entity hooks, in an empty world of 1024 units, with the shared random
// sequence seeded, the clock in the test's hands and the client's queued
// messages decoded for checking.
#ifndef MORVELT_TESTS_FPSCLIENTRIG_H
#define MORVELT_TESTS_FPSCLIENTRIG_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "games/fps/fpsclient.h"

struct fpsclienttest : ::testing::Test
{
    std::unique_ptr<fpsclient> client;

    void SetUp() override;
    void TearDown() override;

    // Rebuilds the client in the given mode (the loadout of its local player
    // follows the mode).
    void rebuild(int mode);
    fpsplayer &me() { return *client->player1; }
    // Remote player cn at p, alive, heard from now.
    fpsplayer &remote(int cn, const vec3 &p, const char *team = "");
    // Appends an entity; returns its index.
    int addentity(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0);
    // One frame of the frame update at clock now (ms since the last frame).
    void frame(int time, int now, vec3 target = {0, 0, 0});
    // The queued messages as their integers (type first), then the queue
    // emptied.
    std::vector<std::vector<int>> takemessages();
    // The types of the queued messages, then the queue emptied.
    std::vector<int> takemessagetypes();
    // Standard output while fn runs.
    template <class F> std::string output(F fn)
    {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

private:
    icliententities *savedentities = nullptr;
    igameclient *savedclient = nullptr;
    physbody *savedplayer = nullptr;
};

#endif
