// SPDX-License-Identifier: GPL-2.0-or-later
// Par runs: every shipped stage has a recorded session that clears it, which --verify
// accepts on the shipped data; and the search says "none found", with its bound, for a
// stage whose last dot the chaser guards and for a clock too short for any player.
#include <gtest/gtest.h>

#include "fixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using boppler::fixture::ScratchDir;
using boppler::fixture::slurp;

const fs::path kSource = BOPPLER_SOURCE_DIR;

struct Ran {
    int status = -1;
    std::string out;
};

Ran run(const std::string& command, const ScratchDir& scratch) {
    fs::path out = scratch.path() / "out.txt";
    int raw = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
}

// Built by appending: gcc 12's optimiser warns falsely (restrict) of "'" + std::string.
std::string quoted(const fs::path& path) {
    std::string q = "'";
    q.append(path.string()).append("'");
    return q;
}

// A copy of the shipped data with `stage` in the place of the first stage.
fs::path dataWithFirstStage(const ScratchDir& scratch, const fs::path& stage) {
    fs::path copy = scratch.path() / "data";
    fs::copy(kSource / "data", copy);
    fs::copy_file(stage, copy / "level1.bpl", fs::copy_options::overwrite_existing);
    return copy;
}

TEST(ParRun, EveryShippedStageHasOneThatVerifies) {
    for (int stage = 0; stage <= 8; ++stage) {
        std::string name = "level" + std::to_string(stage);
        SCOPED_TRACE(name);
        ScratchDir scratch;
        // The title maze is never played with a chaser in the game: its par run plays it
        // as the first stage of a folder, and is verified on such a folder.
        fs::path data = stage == 0 ? dataWithFirstStage(scratch, kSource / "data/level0.bpl") : kSource / "data";
        std::string command = quoted(BOPPLER_BINARY);
        command.append(" --verify ").append(quoted(kSource / "tests/par" / (name + ".keys")));
        command.append(" --data ").append(quoted(data));
        Ran r = run(command, scratch);
        EXPECT_EQ(r.status, 0) << r.out;
        // The session clears every stage up to this one and quits as the next begins.
        EXPECT_EQ(r.out.rfind("verified: stage " + std::to_string(stage == 0 ? 2 : stage + 1) + ", ", 0), 0u) << r.out;
    }
}

// Each stage of the example packs, played as the first stage of a folder (the search's way
// with a stage file), so that every pack that ships is known to be clearable in time.
TEST(ParRun, EveryStageOfTheExamplePacksHasOneThatVerifies) {
    for (const char* pack : {"twin-rooms", "long-halls"}) {
        for (int stage = 0; stage <= 8; ++stage) {
            std::string name = std::string(pack) + "-level" + std::to_string(stage);
            SCOPED_TRACE(name);
            ScratchDir scratch;
            fs::path data = dataWithFirstStage(scratch, kSource / "packs" / pack / ("level" + std::to_string(stage) + ".bpl"));
            std::string command = quoted(BOPPLER_BINARY);
            command.append(" --verify ").append(quoted(kSource / "tests/par/packs" / (name + ".keys")));
            command.append(" --data ").append(quoted(data));
            Ran r = run(command, scratch);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.rfind("verified: stage 2, ", 0), 0u) << r.out;
        }
    }
}

TEST(ParRun, NoneFoundNamesItsBound) {
    struct Case {
        const char* what;
        std::string stage;       // a stage file played as the first stage, or "" for level1.bpl
        std::string options;
        const char* said;
    };
    const Case cases[] = {
        {"the last dot is behind the chaser in a corridor", "solve-guarded.bpl", "",
         "none found within 200 s of play (the chaser caught every line of play by "},
        {"three hundred dots in thirty seconds", "", "--seconds 30", "none found within 30 s of play; search "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        fs::path data = c.stage.empty() ? kSource / "data" : dataWithFirstStage(scratch, kSource / "tests/par" / c.stage);
        fs::path out = scratch.path() / "par.keys";
        std::string command = quoted(fs::path(BOPPLER_TOOLS_DIR) / "bopasset");
        command.append(" solve ").append(quoted(data)).append(" 1 --out ").append(quoted(out));
        command.append(" ").append(c.options);
        Ran r = run(command, scratch);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("stage 1 (level1.bpl): ") + c.said), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
