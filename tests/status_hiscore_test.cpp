// SPDX-License-Identifier: GPL-2.0-or-later
// The high score file: read once, written on every way out of the game-over screen.
#include <gtest/gtest.h>

#include "fixture.h"

namespace boppler {
namespace {

using namespace fixture;

TEST(StatusHiScoreFile, WrittenScoresReadBack) {
    for (float score : {0.0f, 250.0f, 3250.0f, 9999999.0f}) {
        DataDir data;
        {
            TestGame t(data);
            t.g.st.hiScore = score;
            writeHiScore(t.g);
            EXPECT_EQ(t.g.hiScoreWrites, 1);
        }
        TestGame later(data);
        readHiScore(later.g);
        EXPECT_EQ(later.g.st.hiScore, score);
    }
    DataDir data;
    TestGame t(data);
    t.g.st.hiScore = 250;
    writeHiScore(t.g);
    EXPECT_EQ(data.read("hiscore.bpl"), "250\r\n");
}

TEST(StatusHiScoreFile, OnlyTheFirstNumberCounts) {
    struct Case {
        const char* text;
        float score;
    };
    const Case cases[] = {
        {"250\r\n999\r\n", 250}, {"250,999", 250}, {"  42  \r\n7", 42}, {"abc\r\n", 0}, {"17", 17},
    };
    for (const Case& c : cases) {
        DataDir data;
        data.write("hiscore.bpl", c.text);
        TestGame t(data);
        readHiScore(t.g);
        EXPECT_EQ(t.g.st.hiScore, c.score) << c.text;
    }
}

TEST(StatusHiScoreFile, MissingOrEmptyFileEndsTheRun) {
    for (bool missing : {true, false}) {
        DataDir data;
        if (missing) {
            data.remove("hiscore.bpl");
        } else {
            data.write("hiscore.bpl", "");
        }
        RunResult result = runHeadless(runOptions(data, "", 60));
        EXPECT_EQ(result.status, 1) << missing;
        EXPECT_EQ(result.kind, ExitKind::Error);
    }
}

TEST(StatusHiScoreFile, QuittingFromPlaySavesTheBestScoreOnceItIsKnown) {
    DataDir data;
    TestGame t(data);
    t.g.st.hiScore = 500;
    auto end = endOf([&] { quitFromPlay(t.g); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(t.g.hiScoreWrites, 0) << "before the file was read there is nothing to save";
    EXPECT_EQ(data.read("hiscore.bpl"), "0\r\n");

    t.g.hiScoreRead = true;
    end = endOf([&] { quitFromPlay(t.g); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, ExitKind::Quit);
    EXPECT_EQ(t.g.hiScoreWrites, 1);
    EXPECT_EQ(data.read("hiscore.bpl"), "500\r\n");
}

}  // namespace
}  // namespace boppler
