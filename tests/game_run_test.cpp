// SPDX-License-Identifier: GPL-2.0-or-later
// Whole programs on the headless device: start-up to quit, capture, restart, replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

std::size_t tonesAt(const std::vector<ToneRecord>& tones, int hertz) {
    return static_cast<std::size_t>(
        std::count_if(tones.begin(), tones.end(), [&](const ToneRecord& t) { return t.hertz == hertz; }));
}

TEST(GameRun, PlaysAndQuitsFromPlaySavingTheBestScore) {
    DataDir data;
    data.write("hiscore.bpl", "1234\r\n");
    RunResult result = runHeadless(runOptions(data, "0.5 space\n2 right\n3 up\n4 q\n", 60));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.kind, ExitKind::Quit);
    EXPECT_EQ(result.state.stage, 1);
    EXPECT_GT(result.state.playerX, 2);
    EXPECT_LT(result.state.playerY, 19);
    EXPECT_EQ(result.state.hiScore, 1234);
    EXPECT_EQ(result.hiScoreWrites, 1);
    EXPECT_EQ(data.read("hiscore.bpl"), "1234\r\n");
}

TEST(GameRun, SameInputsGiveTheSameGame) {
    DataDir data;
    const char* keys = "0 space\n1 right\n2.5 up\n4 right\n6 down\n";
    RunResult first = runHeadless(runOptions(data, keys, 30));
    RunResult second = runHeadless(runOptions(data, keys, 30));
    EXPECT_EQ(first.kind, ExitKind::Limit);
    EXPECT_EQ(stateJson(first), stateJson(second));
    EXPECT_EQ(toneLogText(first.tones), toneLogText(second.tones));
    EXPECT_EQ(std::memcmp(first.screen.pixels, second.screen.pixels, sizeof first.screen.pixels), 0);
}

TEST(GameRun, StandingStillIsCaughtAndQuitOnTheGameOverScreenSaves) {
    DataDir data;
    RunResult result = runHeadless(runOptions(data, "0 space\n40 q\n", 60));
    EXPECT_EQ(result.kind, ExitKind::Quit);
    EXPECT_EQ(tonesAt(result.tones, 2010), 1u) << "one game-over tone run";
    EXPECT_EQ(result.state.chaserX, 2);
    EXPECT_EQ(result.hiScoreWrites, 1);
    EXPECT_TRUE(showsText(result.screen, 6, 13, "YOU GOT BOPPED!!"));
}

TEST(GameRun, ARestartBeginsStageOneWithTheFullTimeAndNoScore) {
    for (bool dotUnderStart : {false, true}) {
        DataDir data;
        if (dotUnderStart) data.writeStage(0, withCell(dottedStage(), 2, 19, '.'));
        RunResult result = runHeadless(runOptions(data, "0 space\n25 space\n27 space\n", 32));
        EXPECT_EQ(result.kind, ExitKind::Limit);
        EXPECT_EQ(result.state.stage, 1) << "past the stage-0 pass, dot under start: " << dotUnderStart;
        EXPECT_EQ(result.state.timeLimit, 200);
        EXPECT_EQ(result.state.dotsLeft, 6);
        EXPECT_EQ(result.hiScoreWrites, 1);
        if (!dotUnderStart) {
            EXPECT_EQ(result.state.score, 0);
        }
    }
}

// A device whose user closes the window once the virtual clock reaches `seconds`.
class ClosingDevice : public HeadlessDevice {
public:
    ClosingDevice(std::vector<ScriptKey> keys, double seconds)
        : HeadlessDevice(std::move(keys)), closeAt_(static_cast<std::int64_t>(seconds * kPitHz)) {}
    void waitUntil(std::int64_t, std::int64_t until) override { reached_ = until; }
    bool quitRequested() override { return reached_ >= closeAt_; }

private:
    std::int64_t closeAt_;
    std::int64_t reached_ = 0;
};

TEST(GameRun, ClosingTheWindowEndsLikeQuitFromPlay) {
    DataDir data;
    data.write("hiscore.bpl", "77\r\n");
    RunOptions options = runOptions(data, "", 60);
    ClosingDevice device(script("0 space\n1 right\n"), 3);
    RunResult result = runGame(device, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.kind, ExitKind::Quit);
    EXPECT_EQ(result.state.stage, 1);
    EXPECT_EQ(result.hiScoreWrites, 1);
    EXPECT_EQ(data.read("hiscore.bpl"), "77\r\n");
}

}  // namespace
}  // namespace boppler
