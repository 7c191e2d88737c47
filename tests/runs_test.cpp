// SPDX-License-Identifier: GPL-2.0-or-later
// What a run says about itself: its events, checkpoints and result, the recording that
// keeps them, and what --verify and a link make of that recording.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/runlink.h"

namespace boppler {
namespace {

using namespace fixture;

// Stage 1 with one dot beside the start cell: "right" clears it at once.
StageRows oneDotStage() { return withCell(openStage(), 3, 19, '.'); }

// Stage 1 with a wall the greedy chaser never gets round: the clock runs out.
StageRows walledStage() {
    StageRows rows = dottedStage();
    for (int row = 2; row <= 19; ++row) rows = withCell(rows, 16, row, '#');
    return rows;
}

std::int64_t tickAt(double seconds) { return static_cast<std::int64_t>(seconds * kPitHz) / kPitPerTick; }

// An event as a timer reads it back from its JSON line.
struct Event {
    std::string name;
    std::int64_t tick = 0;
    float stage = 0, score = 0, clearBonus = 0;
};

struct Played {
    RunResult result;
    std::vector<Event> events;
    std::string recording;
};

Played play(const DataDir& data, const char* keys, double maxSeconds, std::optional<double> closeAt = {}) {
    Played p;
    std::ostringstream record;
    RunOptions o = runOptions(data, keys, maxSeconds);
    o.recordStream = &record;
    std::ostringstream events;
    o.eventStream = &events;
    o.onCheck = [](const Checkpoint&) {};
    if (closeAt) o.quitAtTick = tickAt(*closeAt);
    p.result = runHeadless(o);
    p.recording = record.str();
    // The event file is read back from its JSON lines, as a timer would.
    std::istringstream lines(events.str());
    for (std::string line; std::getline(lines, line);) {
        Event e;
        std::size_t name = line.find("\"event\":\"") + 9;
        e.name = line.substr(name, line.find('"', name) - name);
        e.tick = std::stoll(line.substr(line.find("\"tick\":") + 7));
        e.stage = std::stof(line.substr(line.find("\"stage\":") + 8));
        e.score = std::stof(line.substr(line.find("\"score\":") + 8));
        if (std::size_t bonus = line.find("\"clearBonus\":"); bonus != std::string::npos)
            e.clearBonus = std::stof(line.substr(bonus + 13));
        p.events.push_back(e);
    }
    return p;
}

std::vector<std::string> namesOf(const std::vector<Event>& events) {
    std::vector<std::string> names;
    for (const Event& e : events) names.push_back(e.name + " " + std::to_string(static_cast<int>(e.stage)));
    return names;
}

// Every event a timer needs, in the order the game reached them, and the result line's
// account of how the run ended: quit from play, the window closed, the run limit.
TEST(RunLog, EventsAndResultFollowTheGame) {
    struct Case {
        const char* what;
        StageRows stage1;
        const char* keys;
        double maxSeconds;
        std::optional<double> closeAt;
        std::vector<std::string> events;
        RunEnd end;
        bool speedKeys;
    } cases[] = {
        {"clear, caught, retry, quit", oneDotStage(), "0 space\n1 right\n3 space\n40 c\n41 -\n42 q\n", 60, {},
         {"title 0", "stage-start 1", "stage-clear 1", "stage-start 2", "caught 2", "game-over 2", "retry 2",
          "quit 2"},
         RunEnd::Quit, true},
        {"time up, restart, closed", walledStage(), "0 space\n215 space\n217 space\n", 300, 220.0,
         {"title 0", "stage-start 1", "time-up 1", "game-over 1", "title 0", "stage-start 1", "quit 1"},
         RunEnd::Closed, false},
        {"the limit", walledStage(), "0 space\n1 +\n", 10, {}, {"title 0", "stage-start 1"}, RunEnd::Limit, true},
    };
    for (const Case& c : cases) {
        DataDir data;
        data.writeStage(1, c.stage1);
        Played p = play(data, c.keys, c.maxSeconds, c.closeAt);
        EXPECT_EQ(namesOf(p.events), c.events) << c.what;
        EXPECT_EQ(p.result.outcome.end, c.end) << c.what;
        EXPECT_EQ(p.result.outcome.speedKeys, c.speedKeys) << c.what;
        EXPECT_EQ(p.result.outcome.score, p.result.state.score) << c.what;
        EXPECT_EQ(p.result.outcome.ticks, static_cast<std::int64_t>(p.result.seconds * kPitHz) / kPitPerTick);
        for (std::size_t i = 1; i < p.events.size(); ++i)
            EXPECT_LE(p.events[i - 1].tick, p.events[i].tick) << c.what << ": events in time order";
    }
}

// The stage-clear event carries the bonus the screen shows, already in its score.
TEST(RunLog, AStageClearCarriesItsBonus) {
    DataDir data;
    data.writeStage(1, oneDotStage());
    Played p = play(data, "0 space\n1 right\n3 space\n4 q\n", 30);
    ASSERT_GE(p.events.size(), 3u);
    const Event& clear = p.events[2];
    ASSERT_EQ(clear.name, "stage-clear");
    EXPECT_GT(clear.clearBonus, 0);
    EXPECT_EQ(clear.clearBonus, (p.result.state.timeLimit - baseTime) * clearBonusPerSecond);
    EXPECT_GE(clear.score, clear.clearBonus);
    EXPECT_LT(clear.tick, tickAt(3)) << "when the screen showed, not when it was left";
}

// A recording's own lines read back as what the run said: its data files, its
// checkpoints at the first tick of every five seconds, its result.
TEST(Recording, WhatARunWritesReadsBack) {
    DataDir data;
    std::vector<Checkpoint> seen;
    std::vector<DataDigest> files;
    std::ostringstream record;
    RunOptions o = runOptions(data, "0 space\n1 right\n3 up\n6 left\n", 31);
    o.recordStream = &record;
    o.onCheck = [&](const Checkpoint& c) { seen.push_back(c); };
    o.onData = [&](const DataDigest& d) { files.push_back(d); };
    RunResult result = runHeadless(o);

    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording(record.str(), r, error)) << error;
    EXPECT_EQ(r.rules, kRulesVersion);
    EXPECT_EQ(r.checks, seen);
    EXPECT_EQ(r.data, files);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(*r.result, result.outcome);
    EXPECT_EQ(r.data.size(), kSpriteFiles.size() + 2) << "the pictures, the title's stage and stage 1";
    EXPECT_EQ(r.data.back().name, "level1.bpl");
    EXPECT_EQ(r.data.back().sha256, hexDigest(sha256(data.read("level1.bpl"))));
    ASSERT_EQ(r.checks.size(), 7u);
    // In play the game waits every tick: each checkpoint falls in the tick of its five
    // seconds' boundary or the next.
    for (std::size_t k = 1; k < r.checks.size(); ++k) {
        const std::int64_t boundary = static_cast<std::int64_t>(k) * kCheckpointEvery;
        EXPECT_GE(r.checks[k].tick, boundary / kPitPerTick) << "checkpoint " << k;
        EXPECT_LE(r.checks[k].tick, boundary / kPitPerTick + 1) << "checkpoint " << k;
    }
    EXPECT_NE(r.checks[2].state, r.checks[3].state);
}

// A device whose user closes the window just before the platform's `ask`-th look for it:
// some looks come as the clock moves, some as the game reads a key, at one moment.
class ClosingDevice : public HeadlessDevice {
public:
    ClosingDevice(std::vector<ScriptKey> keys, std::uint64_t ask) : HeadlessDevice(std::move(keys)), closeAt_(ask) {}
    bool quitRequested() override { return ++asks_ >= closeAt_; }

private:
    std::uint64_t closeAt_;
    std::uint64_t asks_ = 0;
};

// A session ended by the close button has no key to say so: its replay is told where the
// session heard it, to the very look, and ends there in the same state instead of idling
// to its limit. The looks of a whole frame, some of which share a tick with the one before
// (a tick alone would end those replays a step early).
TEST(Recording, AClosedSessionReplaysToItsEnd) {
    for (std::uint64_t ask = 2000; ask < 2016; ++ask) {
        DataDir data;
        std::ostringstream record;
        RunOptions live = runOptions(data, "", 600);
        live.recordStream = &record;
        ClosingDevice device(script("0 space\n1 right\n2.5 up\n"), ask);
        RunResult played = runGame(device, live);
        ASSERT_EQ(played.outcome.end, RunEnd::Closed);
        EXPECT_EQ(played.outcome.heard, ask);

        ReplayStart start;
        std::string error;
        ASSERT_TRUE(replayStart(readRecordingHeader(record.str()), start, error)) << error;
        RunOptions replay = runOptions(data, "", 0);
        replay.keys = script(record.str());
        replay.maxSeconds = start.runLimit();
        replay.quitAtTick = start.quitAtTick();
        replay.quitAtAsk = start.heard;
        RunResult again = runHeadless(replay);
        EXPECT_EQ(again.outcome, played.outcome) << "closed at ask " << ask;
        EXPECT_EQ(stateJson(again), stateJson(played)) << "closed at ask " << ask;
    }
}

// Lines a recorder never writes are the recording's fault, named by their line.
TEST(Recording, AMalformedLineIsNamed) {
    const std::string good = "# rules 1\n0.5 space\n# check tick=9 stage=0 score=0 dots=0 player=0,0 chaser=0,0 "
                             "state=0123456789abcdef\n1 left\n# result stage=1 score=0 best=0 end=quit ticks=40 "
                             "speed-keys=no\n";
    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording(good, r, error)) << error;
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {"2 right\n1 left\n", "line 2: a key earlier than the one before it"},
        {[] {
             std::string burst;
             for (std::size_t n = 0; n <= kMostKeysInATick; ++n) burst += "3 left\n";
             return burst;
         }(),
         "line 1001: more than 1000 keys in one tick"},
        {[] {
             std::string files;
             for (std::size_t n = 0; n <= kMostDataFiles; ++n)
                 files += "# data f" + std::to_string(n) + ".bpl " + std::string(64, 'a') + "\n";
             return files;
         }(),
         "line 257: more data files than 256"},
        {"# rules one\n", "line 1: the rules version"},
        {"# data level1.bpl 12ab\n", "line 1: a data line"},
        {"# data ../x " + std::string(64, 'a') + "\n", "line 1: a data line"},
        {"# data a.bpl " + std::string(64, 'a') + "\n# data a.bpl " + std::string(64, 'b') + "\n",
         "line 2: a second, different digest of a.bpl"},
        {"# check tick=9 stage=0 score=0 dots=0 player=0,0 chaser=0,0 state=XYZ\n", "line 1: a checkpoint line"},
        {"# check tick=99999999999999999999 stage=0 score=0 dots=0 player=0,0 chaser=0,0 state=0123456789abcdef\n",
         "line 1: a checkpoint line"},
        {"# check tick=9 stage=0 score=1e999 dots=0 player=0,0 chaser=0,0 state=0123456789abcdef\n",
         "line 1: a checkpoint line"},
        {good + "# check tick=9 stage=0 score=0 dots=0 player=0,0 chaser=0,0 state=0123456789abcdef\n",
         "line 6: a checkpoint not after the one before it"},
        {good + good.substr(good.find("# result")), "line 6: a second result line"},
        {"# result stage=1 score=0 best=0 end=won ticks=40 speed-keys=no\n", "line 1: a result line"},
        {"99 q\n# result stage=1 score=0 best=0 end=quit ticks=40 speed-keys=no\n",
         "line 1: a key after the run's end"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(readRecording(c.text, r, error)) << c.text;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

// --- Verifying -----------------------------------------------------------------------------

// The ticks at which the game reads its keys.
class PollLog : public HeadlessDevice {
public:
    using HeadlessDevice::HeadlessDevice;
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override {
        if (ticks.empty() || ticks.back() != nowTick) ticks.push_back(nowTick);
        HeadlessDevice::pollKeys(nowTick, out);
    }
    std::vector<std::int64_t> ticks;
};

// A fresh recording of a short game, out of the chaser's reach, with a turn typed at the
// very tick the game reads it: one tick later, the turn comes a frame late.
struct Fresh {
    DataDir data;
    std::string recording;
    std::int64_t turnTick = 0;
};

void freshRecording(Fresh& f) {
    f.data.writeStage(1, walledStage());
    PollLog polls(script("0 space\n"));
    RunOptions look = runOptions(f.data, "", 10);
    runGame(polls, look);
    for (std::int64_t t : polls.ticks)
        if (t > tickAt(6) && f.turnTick == 0) f.turnTick = t;
    if (f.turnTick == 0) ADD_FAILURE() << "the game read no key after six seconds";
    std::ostringstream record;
    const std::string keys = "0 space\n1 up\n" + keyLine(f.turnTick, "right") + "\n8 down\n12 left\n14 q\n";
    RunOptions o = runOptions(f.data, keys, 60);
    o.recordStream = &record;
    runHeadless(o);
    f.recording = record.str();
}

// `text` with every line that starts with `start` put through `change` (dropped when it
// gives "").
using LineChange = std::function<std::string(const std::string&)>;
std::string edited(const std::string& text, const std::string& start, const LineChange& change) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) line = change(line);
        if (!line.empty()) out += line + "\n";
    }
    return out;
}

std::string without(const std::string& text, const std::string& start) {
    return edited(text, start, [](const std::string&) { return ""; });
}

// In the lines that start with `start`, `from` becomes `to`.
std::string changed(const std::string& text, const std::string& start, const std::string& from, const std::string& to) {
    return edited(text, start, [&](std::string line) {
        std::size_t at = line.find(from);
        return at == std::string::npos ? line : line.replace(at, from.size(), to);
    });
}

// A fresh recording verifies; each thing that can differ says so, by name, first.
TEST(Verify, AFreshRecordingHoldsAndEachDifferenceIsNamed) {
    Fresh f;
    freshRecording(f);
    const std::string turn = keyLine(f.turnTick, "right");
    const std::string later = keyLine(f.turnTick + 1, "right");
    std::string check;  // the first checkpoint in play
    edited(f.recording, "# check tick=", [&](const std::string& line) {
        if (check.empty() && line.find("stage=1") != std::string::npos) check = line;
        return line;
    });
    ASSERT_FALSE(check.empty());
    const std::string& r = f.recording;
    const StageRows otherStage = withCell(walledStage(), 20, 10, '#');
    struct Case {
        const char* what;
        std::string copy;
        const StageRows* stage1;  // in place of the recorded one
        const char* says;
    } cases[] = {
        {"as recorded", r, nullptr, "verified: stage 1, score "},
        {"a key a tick later", changed(r, turn, turn, later), nullptr, "not verified: drift at "},
        {"another stage file", r, &otherStage, "not verified: level1.bpl differs"},
        {"a checkpoint's score", changed(r, check, " score=", " score=9"), nullptr, "not verified: drift at "},
        {"a checkpoint's digest", changed(r, check, check.substr(check.size() - 16), "0123456789abcdef"), nullptr,
         "not verified: drift at "},
        {"the result", changed(r, "# result", " score=", " score=1"), nullptr, "not verified: the replay ends at stage 1"},
        {"another rules version", changed(r, "# rules", "1", "99"), nullptr,
         "not verified: the run was played under rules 99"},
        {"no result: an older recording", without(without(without(r, "# result"), "# check"), "# data"), nullptr,
         "not verified: the recording has no result line"},
        {"the result alone", without(without(r, "# check"), "# data"), nullptr, "verified (the result alone"},
    };
    for (const Case& c : cases) {
        DataDir data;
        data.writeStage(1, c.stage1 ? *c.stage1 : walledStage());
        Recording recording;
        std::string error;
        ASSERT_TRUE(readRecording(c.copy, recording, error)) << c.what << ": " << error;
        RunOptions base;
        base.dataDir = data.path();
        Verdict v = verifyRecording(recording, base);
        EXPECT_EQ(v.line.rfind(c.says, 0), 0u) << c.what << ": " << v.line;
        EXPECT_EQ(v.verified, std::string(c.says).rfind("verified", 0) == 0) << c.what;
    }
}

// A drift is found at the first checkpoint it shows at, not at the end, and is told in
// the game's own terms.
TEST(Verify, ADriftIsToldWhereItFirstShows) {
    Fresh f;
    freshRecording(f);
    const std::string turn = keyLine(f.turnTick, "right");
    const std::string copy = changed(f.recording, turn, turn, keyLine(f.turnTick + 1, "right"));
    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording(copy, r, error)) << error;
    RunOptions base;
    base.dataDir = f.data.path();
    Verdict v = verifyRecording(r, base);
    std::int64_t firstAfter = 0;
    for (const Checkpoint& c : r.checks)
        if (c.tick > f.turnTick && firstAfter == 0) firstAfter = c.tick;
    EXPECT_NE(v.line.find("(tick " + std::to_string(firstAfter) + ")"), std::string::npos) << v.line;
    EXPECT_NE(v.line.find(", recorded "), std::string::npos) << v.line;
    EXPECT_EQ(v.line.find("digest"), std::string::npos) << "a readable field first: " << v.line;
}

// However long a recording says its run was, --verify replays no more than it promises.
TEST(Verify, ARunLongerThanVerifyReplaysIsRefusedAtOnce) {
    Fresh f;
    freshRecording(f);
    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording(changed(f.recording, "# result", " ticks=", " ticks=9999999"), r, error)) << error;
    RunOptions base;
    base.dataDir = f.data.path();
    Verdict v = verifyRecording(r, base, 1000);
    EXPECT_FALSE(v.verified);
    EXPECT_NE(v.line.find("longer than --verify replays"), std::string::npos) << v.line;
}

// --- Watching ------------------------------------------------------------------------------

// A real device as the replay viewer sees one, with a viewer who acts on what the line
// over the picture says: on to double speed, a pause, a jump on and back, on to the end.
class Viewer : public Device {
public:
    void waitUntil(std::int64_t, std::int64_t until) override { deviceTime = std::max(deviceTime, until); }
    void pollKeys(std::int64_t, std::vector<TimedKey>& out) override {
        if (!next.empty()) out.push_back({0, next});
        next.clear();
    }
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    FreeSpaceFigures freeSpace() override { return {}; }

    void showStatus(std::string_view line) override {
        lines.emplace_back(line);
        const std::string text(line);
        const std::string clock = text.substr(text.rfind(' ') + 1);  // M:SS.T
        const std::size_t colon = clock.find(':');
        const double seconds = std::stod(clock.substr(0, colon)) * 60 + std::stod(clock.substr(colon + 1));
        const bool paused = text.find("PAUSED") != std::string::npos;
        if (text.find("2X") != std::string::npos) doubled.push_back({seconds, deviceTime});
        switch (step) {
        case 0: if (seconds >= 1) act("\0M", 1); break;          // the right arrow: 2x
        case 1: if (seconds >= 3) act(" ", 2); break;             // pause
        case 2: if (paused) { held = picture(); heldAt = seconds; act(".", 3); } break;
        case 3: if (paused && seconds > heldAt + 9) { act(",", 4); } break;
        case 4: if (paused) { backAt = seconds; back = picture(); act(" ", 5); } break;
        case 5: if (text.find("END") != std::string::npos) { last = picture(); act("q", 6); } break;
        }
    }

    std::string picture() const {
        return std::string(reinterpret_cast<const char*>(screen_->pixels), sizeof screen_->pixels);
    }
    void act(const char* key, int then) {
        next = key[0] == '\0' ? std::string(key, 2) : std::string(key);
        step = then;
    }

    std::int64_t deviceTime = 0;
    std::vector<std::string> lines;
    std::vector<std::pair<double, std::int64_t>> doubled;  // game seconds, device time
    int step = 0;
    std::string next, held, back, last;
    double heldAt = 0, backAt = -1;
};

// The viewer's keys act on game time: double speed takes half the device's time, a pause
// holds the picture, a jump on and one back come to the very same picture, and the end is
// the picture a headless replay ends on.
TEST(Watching, SpeedsPausesAndJumpsActOnGameTime) {
    Fresh f;
    freshRecording(f);
    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording(f.recording, r, error)) << error;
    RunOptions base;
    base.dataDir = f.data.path();
    Viewer viewer;
    EXPECT_EQ(watchRecording(viewer, r, base), "");
    ASSERT_EQ(viewer.step, 6) << (viewer.lines.empty() ? "" : viewer.lines.back());

    ASSERT_GE(viewer.doubled.size(), 2u);
    const auto& [fromSeconds, fromTime] = viewer.doubled.front();
    const auto& [toSeconds, toTime] = viewer.doubled[viewer.doubled.size() / 2];
    EXPECT_NEAR(static_cast<double>(toTime - fromTime) / kPitHz, (toSeconds - fromSeconds) / 2, 0.15);
    EXPECT_EQ(viewer.backAt, viewer.heldAt);
    EXPECT_TRUE(viewer.back == viewer.held) << "a jump on and back shows the same picture";

    RunOptions headless = runOptions(f.data, "", 60);
    headless.keys = script(f.recording);
    RunResult end = runHeadless(headless);
    EXPECT_TRUE(viewer.last == std::string(reinterpret_cast<const char*>(end.screen.pixels), sizeof end.screen.pixels));
    EXPECT_EQ(viewer.lines.back().rfind("REPLAY  END  0:14.", 0), 0u) << viewer.lines.back();
}

// --- Links -------------------------------------------------------------------------------

std::string linkOf(std::string_view page, const Recording& r) {
    std::string link, error;
    if (!linkTo(page, r, link, error)) ADD_FAILURE() << error;
    return link;
}

Recording fromLink(const std::string& link) {
    std::string text, error;
    Recording r;
    if (!recordingFromLink(link, text, error) || !readRecording(text, r, error)) ADD_FAILURE() << error;
    return r;
}

// A link holds the whole run: it decodes back into a recording that verifies, on other
// data than the stock files (carried in the link) as on the stock ones (left out of it).
TEST(Link, ARunComesBackFromItsLinkAndVerifies) {
    Fresh f;
    freshRecording(f);
    Recording recorded;
    std::string error;
    ASSERT_TRUE(readRecording(f.recording, recorded, error)) << error;
    const std::string link = linkOf("https://example.org/play/#old", recorded);
    EXPECT_EQ(link.rfind("https://example.org/play/#run=", 0), 0u) << link;
    Recording back = fromLink(link);
    EXPECT_TRUE(back.checks.empty()) << "the checkpoints stay out of a link";
    ASSERT_TRUE(back.result);
    EXPECT_EQ(*back.result, *recorded.result);
    ASSERT_EQ(back.keys.size(), recorded.keys.size());
    for (std::size_t i = 0; i < back.keys.size(); ++i) {
        EXPECT_EQ(back.keys[i].tick, recorded.keys[i].tick);
        EXPECT_EQ(back.keys[i].key(), recorded.keys[i].key());
    }
    RunOptions base;
    base.dataDir = f.data.path();
    EXPECT_EQ(verifyRecording(back, base).line.rfind("verified: ", 0), 0u);
    f.data.writeStage(1, withCell(walledStage(), 20, 10, '#'));
    EXPECT_EQ(verifyRecording(back, base).line, "not verified: level1.bpl differs");

    // A five-minute session on the stock data, as played in the window.
    std::string live;
    ASSERT_TRUE(readRecordingFile(BOPPLER_SOURCE_DIR "/tests/golden/live-session.keys", live, error)) << error;
    ASSERT_TRUE(readRecording(live, recorded, error)) << error;
    const std::string liveLink = linkOf(kDefaultLinkPage, recorded);
    EXPECT_LT(liveLink.size(), 2000u);
    RecordProperty("live_session_link_chars", std::to_string(liveLink.size()));
    base.dataDir = BOPPLER_SOURCE_DIR "/data";
    EXPECT_EQ(verifyRecording(fromLink(liveLink), base).line,
              "verified: stage 4, score 21300, best 21300, quit, 332.2 s");
}

// What a link may be handed: anything. What is not one of this program's is refused.
TEST(Link, ADamagedLinkIsRefused) {
    Recording r;
    std::string error;
    ASSERT_TRUE(readRecording("# rules 1\n0.5 space\n1 q\n# result stage=0 score=0 best=0 end=quit ticks=19 "
                              "speed-keys=no\n", r, error)) << error;
    const std::string good = linkOf(kDefaultLinkPage, r);
    std::string flipped = good;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    std::string packed;
    ASSERT_TRUE(packRecording(r, packed, error)) << error;
    const std::string cases[] = {
        good.substr(0, good.size() - 6),                           // cut short
        flipped,                                                   // one character changed
        good + "*",                                                // not base64url
        std::string(kDefaultLinkPage) + "#run=",                   // empty
        std::string(kDefaultLinkPage) + "#run=" + base64url(deflateRaw("\x02" + packed.substr(1))),  // a later format
        std::string(kDefaultLinkPage) + "#run=" + base64url(deflateRaw(packed + "x")),  // bytes to spare
        // a count of keys that no link has the bytes for
        std::string(kDefaultLinkPage) + "#run=" + base64url(deflateRaw(std::string("\x01\x00\x00\xff\xff\xff\xff\x0f", 8))),
        std::string(kDefaultLinkPage) + "#run=" + base64url(deflateRaw(std::string(kLargestRecording / 16 + 1, ' '))),
    };
    for (const std::string& link : cases) {
        std::string text;
        EXPECT_FALSE(recordingFromLink(link, text, error)) << link;
        EXPECT_FALSE(error.empty());
    }
    std::string text;
    EXPECT_TRUE(recordingFromLink(good, text, error)) << error;
    Recording longClock = r;
    longClock.header.clock = "1." + std::string(80, '0');
    std::string link;
    EXPECT_FALSE(linkTo(kDefaultLinkPage, longClock, link, error)) << "a header line too long for a link";
}

// A pack game's link names its pack, after everything a first link held: the same run
// without the pack packs to those very bytes, so links made before packs read as ever.
TEST(Link, APackGameKeepsItsPack) {
    Recording plain, onPack;
    std::string error, plainBytes, packBytes, text;
    const std::string run = "# rules 1\n0.5 space\n1 q\n# result stage=0 score=0 best=0 end=quit ticks=19 speed-keys=no\n";
    ASSERT_TRUE(readRecording(run, plain, error)) << error;
    ASSERT_TRUE(readRecording(run + "# pack twin-rooms\n", onPack, error)) << error;
    ASSERT_TRUE(packRecording(plain, plainBytes, error)) << error;
    ASSERT_TRUE(packRecording(onPack, packBytes, error)) << error;
    EXPECT_EQ(packBytes.substr(2, plainBytes.size() - 2), plainBytes.substr(2)) << "only the parts byte and the end differ";
    ASSERT_TRUE(unpackRecording(packBytes, text, error)) << error;
    Recording back;
    ASSERT_TRUE(readRecording(text, back, error)) << error;
    EXPECT_EQ(back.header.pack, std::optional<std::string>("twin-rooms"));
    ASSERT_TRUE(unpackRecording(plainBytes, text, error)) << error;
    ASSERT_TRUE(readRecording(text, back, error)) << error;
    EXPECT_FALSE(back.header.pack);
}

// base64url as RFC 4648 gives it, with its two letters of its own, and back.
TEST(Link, Base64urlIsTheStandardOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64url(bytes), text);
        std::string back;
        EXPECT_TRUE(unbase64url(text, back));
        EXPECT_EQ(back, bytes);
    }
    std::string back;
    EXPECT_FALSE(unbase64url("Zh", back)) << "stray bits after the last byte";
    EXPECT_FALSE(unbase64url("Zm9v=", back)) << "no padding";
}

}  // namespace
}  // namespace boppler
