// The headless runner's command line, exit statuses and reports, through the real binary.
#include <gtest/gtest.h>

#include "fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(BOPPLER_SOURCE_DIR) / "data";

struct Outcome {
    int status;
    std::string err;
};

using boppler::fixture::ScratchDir;
using boppler::fixture::slurp;

Outcome runBoppler(const std::string& args, const fs::path& dir) {
    std::string cmd = std::string(BOPPLER_BINARY) + " " + args + " </dev/null 2>" + (dir / "stderr").string();
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stderr")};
}

// A copy of the shipped data, so that high score writes stay out of the repository.
fs::path dataCopy(const fs::path& dir) {
    fs::copy(kData, dir / "data");
    return dir / "data";
}

}  // namespace

TEST(Runner, UsageErrorsExitWith2AndSayWhy) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "bad.keys") << "0 space\nsoon left\n";
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--bogus", "unknown option"},
        {"--headless --clock", "needs a value"},
        {"--headless --clock noon", "--clock"},
        {"--headless --keys " + (dir / "bad.keys").string(), "line 2"},
        {"--headless --keys " + (dir / "missing.keys").string(), "cannot read"},
    };
    for (const Case& c : cases) {
        Outcome r = runBoppler(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Runner, AFatalErrorExitsWith1AndTheLimitWith0) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "empty");
    Outcome missing = runBoppler("--headless --max-seconds 5 --data " + (dir / "empty").string() + " --dump-state " +
                              (dir / "d.json").string(),
                          dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found"), std::string::npos) << missing.err;
    EXPECT_NE(slurp(dir / "d.json").find("\"exit\": \"error\""), std::string::npos);

    fs::path data = dataCopy(dir);
    Outcome limit = runBoppler("--headless --max-seconds 3 --data " + data.string() + " --dump-state " +
                            (dir / "d.json").string(),
                        dir);
    EXPECT_EQ(limit.status, 0) << limit.err;
    EXPECT_NE(slurp(dir / "d.json").find("\"exit\": \"limit\""), std::string::npos);
}

TEST(Runner, IdenticalRunsGiveIdenticalReports) {
    ScratchDir scratch("boppler-runner");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "play.keys") << "0.5 space\n2 left\n4 up\n6 right\n9 down\n12 -\n13 left\n20 P\n21 p\n25 q\n";
    std::string outputs[2][3];
    for (int i = 0; i < 2; ++i) {
        fs::path run = dir / ("run" + std::to_string(i));
        fs::create_directories(run);
        fs::path data = dataCopy(run);
        Outcome r = runBoppler("--headless --data " + data.string() + " --keys " + (dir / "play.keys").string() +
                            " --dump-state " + (run / "d.json").string() + " --screenshot " + (run / "s.png").string() +
                            " --tone-log " + (run / "t.log").string(),
                        run);
        ASSERT_EQ(r.status, 0) << r.err;
        outputs[i][0] = slurp(run / "d.json");
        outputs[i][1] = slurp(run / "s.png");
        outputs[i][2] = slurp(run / "t.log");
    }
    EXPECT_NE(outputs[0][0].find("\"exit\": \"quit\""), std::string::npos) << outputs[0][0];
    EXPECT_NE(outputs[0][0].find("\"hiScoreWrites\": 1"), std::string::npos) << "quitting in play saves the best score";
    for (int k = 0; k < 3; ++k) EXPECT_EQ(outputs[0][k], outputs[1][k]) << "report " << k;
    EXPECT_EQ(outputs[0][1].substr(1, 3), "PNG");
}
