// SPDX-License-Identifier: GPL-2.0-or-later
// The platform services on the headless device: screen, keyboard buffer, clock, sound,
// files and the fatal report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <fstream>
#include <optional>
#include <sstream>

#include "fixture.h"
#include "platform/headless.h"
#include "platform/platform.h"

using namespace boppler;
namespace fs = std::filesystem;

namespace {

constexpr double kTick = 65536.0 / 1193182.0;

// A run limit keeps a test that waits for a key it never gets from hanging.
PlatformOptions limited(PlatformOptions o) {
    if (!o.maxSeconds) o.maxSeconds = 600;
    o.keepTones = true;
    return o;
}

struct Rig {
    explicit Rig(std::vector<ScriptKey> keys = {}, PlatformOptions options = {})
        : device(std::move(keys)), pf(device, limited(options)) {}
    HeadlessDevice device;
    Platform pf;
    int pixel(int x, int y) const { return pf.screen().pixels[y * kScreenWidth + x]; }
};

// Runs `body`, which must end the program, and returns how it ended.
ProgramEnd ending(const std::function<void()>& body) {
    std::optional<ProgramEnd> end = fixture::endOf(body);
    if (!end) ADD_FAILURE() << "the program did not end";
    return end.value_or(ProgramEnd{});
}

using fixture::ScratchDir;
using fixture::slurp;

}  // namespace

TEST(Palette, ModeChangeLoadsTheStandardPalette) {
    Rig r;
    r.pf.setScreenMode(13);
    struct Spot {
        int entry, red, green, blue;
    } spots[] = {{7, 0x2A, 0x2A, 0x2A}, {15, 0x3F, 0x3F, 0x3F}, {32, 0x00, 0x00, 0x3F},
                 {40, 0x3F, 0x00, 0x00}, {56, 0x1F, 0x1F, 0x3F}, {90, 0x3F, 0x36, 0x2D},
                 {247, 0x0B, 0x0C, 0x10}, {248, 0, 0, 0},       {255, 0, 0, 0},
                 {6, 0x2A, 0x15, 0x00},  {16, 0, 0, 0},          {31, 0x3F, 0x3F, 0x3F}};
    for (const Spot& s : spots) {
        const auto* rgb = r.pf.screen().palette[s.entry];
        EXPECT_EQ(rgb[0], s.red) << s.entry;
        EXPECT_EQ(rgb[1], s.green) << s.entry;
        EXPECT_EQ(rgb[2], s.blue) << s.entry;
    }
}

TEST(ScreenMode, ChangeClearsResetsAndTheSameModeDoesNothing) {
    Rig r;
    r.pf.setScreenMode(13);
    r.pf.setTextColour(90);
    r.pf.setPaletteEntry(1, 5, 6, 7);
    r.pf.setPixel(3, 4, 9);
    r.pf.setScreenMode(13);  // already active: nothing changes
    EXPECT_EQ(r.pixel(3, 4), 9);
    EXPECT_EQ(r.pf.textColour(), 90);
    EXPECT_EQ(r.pf.screen().palette[1][0], 5);
    r.pf.setScreenMode(12);
    r.pf.setScreenMode(13);
    EXPECT_EQ(r.pixel(3, 4), 0);
    EXPECT_EQ(r.pf.textColour(), 15);
    EXPECT_EQ(r.pf.screen().palette[1][2], 0x2A);
}

TEST(Drawing, BoxesTakeCornersInAnyOrderAndClip) {
    Rig r;
    r.pf.setScreenMode(13);
    r.pf.fillBox(12, 8, 10, 6, 5);  // corners swapped
    EXPECT_EQ(r.pixel(10, 6), 5);
    EXPECT_EQ(r.pixel(12, 8), 5);
    EXPECT_EQ(r.pixel(13, 8), 0);
    r.pf.drawBox(310, 190, 330, 210, 3);  // runs off the screen
    EXPECT_EQ(r.pixel(315, 190), 3);
    EXPECT_EQ(r.pixel(310, 199), 3);
    EXPECT_EQ(r.pixel(315, 195), 0);
    r.pf.setPixel(-1, 5, 7);  // off the screen: ignored
    r.pf.setPixel(319.5, 0, 300);  // rounds to 320: off
    r.pf.setPixel(2.5, 0, 300);    // rounds to 2, colour's low 8 bits
    EXPECT_EQ(r.pixel(2, 0), 44);
}

TEST(Images, CaptureAndPlaceWithEachAction) {
    Rig r;
    r.pf.setScreenMode(13);
    r.pf.setPixel(1, 1, 0x0F);
    r.pf.setPixel(2, 1, 0x30);
    SpriteImage img = r.pf.captureImage(2, 2, 1, 1);  // corners in any order
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, (std::vector<Colour>{0x0F, 0x30, 0, 0}));

    r.pf.fillBox(100, 100, 101, 101, 0x11);
    r.pf.placeImage(img, 100, 100, ImageAction::Or);
    EXPECT_EQ(r.pixel(100, 100), 0x1F);
    EXPECT_EQ(r.pixel(101, 101), 0x11);
    r.pf.placeImage(img, 100, 100, ImageAction::Xor);
    EXPECT_EQ(r.pixel(100, 100), 0x10);
    r.pf.placeImage(img, 100, 100, ImageAction::Copy);
    EXPECT_EQ(r.pixel(101, 100), 0x30);
    EXPECT_EQ(r.pixel(101, 101), 0);

    // Xor onto colour 0 looks like a copy; a second Xor restores the screen.
    r.pf.placeImage(img, 200, 50, ImageAction::Xor);
    EXPECT_EQ(r.pixel(200, 50), 0x0F);
    r.pf.placeImage(img, 200, 50, ImageAction::Xor);
    EXPECT_EQ(r.pixel(200, 50), 0);
    r.pf.placeImage(img, 318, 198, ImageAction::Copy);  // touches the last pixel exactly
}

TEST(Images, ReachingPastAnEdgeIsAnIllegalFunctionCall) {
    for (auto [x, y] : {std::pair{319.0, 0.0}, {0.0, 199.0}, {-1.0, 0.0}}) {
        std::ostringstream err;
        PlatformOptions o;
        o.stderrStream = &err;
        Rig r({{1, " "}}, o);
        r.pf.setScreenMode(13);
        SpriteImage img{2, 2, {1, 1, 1, 1}};
        ProgramEnd end = ending([&, x = x, y = y] { r.pf.placeImage(img, x, y, ImageAction::Copy); });
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.kind, ExitKind::Error);
        EXPECT_NE(err.str().find("Illegal function call"), std::string::npos);
    }
}

TEST(Text, PrintsGlyphsInTheTextColourAndMovesTheCursor) {
    Rig r;
    r.pf.setScreenMode(13);
    r.pf.fillBox(0, 0, 319, 199, 7);
    r.pf.moveCursor(2, 3);
    r.pf.printText("A ", false);
    EXPECT_EQ(r.pf.textRow(), 2);
    EXPECT_EQ(r.pf.textColumn(), 5);
    int lit = 0, background = 0;
    for (int y = 8; y < 16; ++y)
        for (int x = 16; x < 24; ++x) (r.pixel(x, y) == 15 ? lit : background) += r.pixel(x, y) == 15 || r.pixel(x, y) == 0;
    EXPECT_GT(lit, 10);
    EXPECT_GT(background, 10);
    for (int y = 8; y < 16; ++y)
        for (int x = 24; x < 32; ++x) EXPECT_EQ(r.pixel(x, y), 0) << "a space is all background";
    EXPECT_EQ(r.pixel(32, 8), 7) << "the cell after the text is untouched";
    r.pf.printText("", true);
    EXPECT_EQ(r.pf.textRow(), 3);
    EXPECT_EQ(r.pf.textColumn(), 1);
    r.pf.moveCursor(25, 40);
}

TEST(Text, CursorOutOfRangeIsAnIllegalFunctionCall) {
    for (auto [row, col] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 41}}) {
        Rig r({{1, "x"}});
        ProgramEnd end = ending([&, row = row, col = col] { r.pf.moveCursor(row, col); });
        EXPECT_EQ(end.status, 1) << row << "," << col;
    }
}

TEST(Keyboard, BufferHoldsFifteenKeysOldestFirst) {
    std::vector<ScriptKey> keys;
    for (int i = 0; i < 17; ++i) keys.push_back({0, std::string(1, static_cast<char>('a' + i))});
    keys.push_back({0, std::string("\0K", 2)});
    Rig r(keys);
    std::string got;
    for (std::string k; !(k = r.pf.readKey()).empty();) got += k;
    EXPECT_EQ(got, "abcdefghijklmno") << "keys typed into a full buffer are lost";
}

TEST(Keyboard, KeysEnterAtTheirTimeAndReadKeyNeverWaitsOnce) {
    Rig r({{1.0, "x"}, {1.0, "y"}});
    EXPECT_EQ(r.pf.readKey(), "");
    EXPECT_EQ(r.pf.now(), 0) << "a single empty read does not wait";
    std::string k;
    while ((k = r.pf.readKey()).empty()) {
    }
    EXPECT_EQ(k, "x");
    EXPECT_EQ(r.pf.readKey(), "y") << "equal times keep file order";
    EXPECT_EQ(r.pf.now() / 65536, 19) << "the first tick boundary at or after one second";
}

TEST(Clock, ReadingsMoveInWholeTicksAndWaitsLastOneTick) {
    PlatformOptions o;
    o.startClock = 86399.99;  // just before midnight
    o.maxSeconds = 1e7;
    Rig r({}, o);
    double t0 = r.pf.clockSeconds();
    EXPECT_DOUBLE_EQ(t0, 86399.99);
    r.pf.setPixel(0, 0, 1);
    EXPECT_EQ(r.pf.clockSeconds(), t0) << "one read after other work never waits";
    double t1 = r.pf.clockSeconds();
    EXPECT_NEAR(t1 - t0, kTick, 1e-9) << "a repeated read waits for the next tick";
    EXPECT_GT(t1, 86400.0) << "readings do not wrap at midnight";
    for (int i = 0; i < 100000; ++i) r.pf.clockSeconds();
    EXPECT_NEAR(r.pf.clockSeconds() - t0, 100002 * kTick, 1e-6);
}

TEST(Clock, RunLimitEndsTheProgram) {
    PlatformOptions o;
    o.maxSeconds = 2.0;
    Rig r({}, o);
    ProgramEnd end = ending([&] {
        for (;;) r.pf.clockSeconds();
    });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.kind, ExitKind::Limit);
    EXPECT_LE(r.pf.now(), 2 * 1193182 + 1);
}

TEST(WaitRule, OnlyPollingWaits) {
    WaitRule rule;
    EXPECT_FALSE(rule.clockReadWaits(0));  // one read alone
    rule.clockRead(0);
    EXPECT_TRUE(rule.clockReadWaits(0));   // the same tick twice in a row
    EXPECT_FALSE(rule.clockReadWaits(1));
    rule.activity();                       // drawing between two reads
    EXPECT_FALSE(rule.clockReadWaits(0));

    EXPECT_FALSE(rule.keyPollWaits());
    rule.keyPolled(false);
    EXPECT_TRUE(rule.keyPollWaits());      // nothing found twice in a row
    rule.clockRead(3);                     // a clock read between
    EXPECT_FALSE(rule.keyPollWaits());
    rule.keyPolled(false);
    rule.keyPolled(true);
    EXPECT_FALSE(rule.keyPollWaits());
    rule.keyPolled(false);
    rule.activity();
    EXPECT_FALSE(rule.keyPollWaits());
}

TEST(Random, SeededSequencesRepeatInStepsOfTwoToTheMinus24) {
    Rig a, b;
    a.pf.seedRandom(43200.0);
    b.pf.seedRandom(43200.0);
    for (int i = 0; i < 1000; ++i) {
        float x = a.pf.randomUnit();
        ASSERT_EQ(x, b.pf.randomUnit());
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
        ASSERT_EQ(x * 16777216.0f, std::floor(x * 16777216.0f));
    }
    b.pf.seedRandom(43200.0 + kTick);
    EXPECT_NE(a.pf.randomUnit(), b.pf.randomUnit());
}

TEST(Sound, ForegroundTonesWaitForTheSoundBefore) {
    Rig r;
    for (double hz : {1000, 1500, 2000}) r.pf.tone(hz, 0.1);
    const auto& log = r.pf.toneLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].start, 0);
    EXPECT_EQ(log[0].duration, 2 * 2983) << "0.1 ticks is two steps of 1/400 s";
    EXPECT_EQ(log[1].start, log[0].duration);
    EXPECT_EQ(log[2].start, 2 * log[0].duration);
    EXPECT_EQ(r.pf.now(), log[2].start) << "a tone returns as soon as it has started";
    Rig s;
    s.pf.tone(500, 0.07);
    s.pf.tone(500, 0.08);
    EXPECT_EQ(s.pf.toneLog()[0].duration, s.pf.toneLog()[1].duration) << "0.07 and 0.08 ticks both sound 5 ms";
}

TEST(Sound, WarningTuneSwitchesToBackgroundAndQueuesUpTo38) {
    Rig r;
    r.pf.playTune("mb t255 l16 o4 bd");
    EXPECT_TRUE(r.pf.backgroundSound());
    const auto& log = r.pf.toneLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hertz, 1976);
    EXPECT_EQ(log[1].hertz, 1175);
    double sixteenth = 60.0 / 255 / 4;
    EXPECT_NEAR(log[0].duration / 1193182.0, sixteenth * 7 / 8, 1e-5);
    EXPECT_NEAR(log[1].start / 1193182.0, sixteenth, 1e-5) << "the note's last eighth is silent";
    EXPECT_EQ(r.pf.now(), 0) << "background music returns at once";
    for (int i = 0; i < 36; ++i) r.pf.tone(1000, 0.1);
    EXPECT_EQ(r.pf.now(), 0) << "38 sounds fit the queue";
    r.pf.tone(1000, 0.1);
    EXPECT_EQ(r.pf.now(), log[0].start + log[0].duration) << "the 39th waits for the first to end";
}

TEST(Sound, OutOfRangeFrequencyIsIllegal) {
    Rig r({{1, " "}});
    EXPECT_EQ(ending([&] { r.pf.tone(36, 1); }).status, 1);
}

TEST(Files, WriteThenReadRoundTripsWithExactBytes) {
    ScratchDir scratch("boppler-platform");
    const fs::path& dir = scratch.path();
    PlatformOptions o;
    o.directory = dir.string();
    Rig r({}, o);
    r.pf.openForOutput("hiscore.bpl");
    r.pf.writeNumber(250);
    r.pf.writeNumber(-1.5f);
    r.pf.closeFile();
    EXPECT_EQ(slurp(dir / "hiscore.bpl"), "250\r\n-1.5\r\n");
    r.pf.openForInput("hiscore.bpl");
    EXPECT_EQ(r.pf.readNumber(), 250);
    EXPECT_EQ(r.pf.readNumber(), -1.5f);
    r.pf.closeFile();
    int leftovers = 0;
    for (auto& e : fs::directory_iterator(dir)) leftovers += e.path().filename() != "hiscore.bpl";
    EXPECT_EQ(leftovers, 0) << "no temporary file stays behind";
}

// A recording names the data it was played on by each file's digest, which must be the
// whole file's however little of it the game took: a first number only, a file in memory,
// a file too short that ends in the fatal report.
TEST(Files, EveryFileReadIsDigestedWhole) {
    ScratchDir scratch("boppler-platform");
    const fs::path& dir = scratch.path();
    const std::string tail(100000, ',');  // past the reader's first piece
    fixture::spit(dir / "one.bpl", "7\r\n" + tail + "8\r\n");
    fixture::spit(dir / "short.bpl", "1,2");
    struct Case {
        const char* name;
        int numbers;  // read before the close; past the end: the fatal report
        std::string bytes;
    } cases[] = {
        {"one.bpl", 1, "7\r\n" + tail + "8\r\n"},
        {"memory.bpl", 1, "42\r\n"},
        {"short.bpl", 3, "1,2"},
    };
    for (const Case& c : cases) {
        PlatformOptions o;
        o.directory = dir.string();
        o.memoryFiles["memory.bpl"] = "42\r\n";
        std::vector<std::pair<std::string, std::string>> seen;
        o.onFileRead = [&](std::string_view name, const Sha256Digest& d) { seen.emplace_back(name, hexDigest(d)); };
        Rig r({{1, " "}}, o);
        fixture::endOf([&] {
            r.pf.openForInput(c.name);
            for (int n = 0; n < c.numbers; ++n) r.pf.readNumber();
            r.pf.closeFile();
        });
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].first, c.name);
        EXPECT_EQ(seen[0].second, hexDigest(sha256(c.bytes))) << c.name;
    }
}

// The wait hook hears each wait once, at the moment before the clock moves; a read that
// does not wait is no wait.
TEST(Clock, TheWaitHookHearsEveryWaitBeforeTheClockMoves) {
    std::vector<std::int64_t> waits;
    PlatformOptions o;
    o.onWait = [&](std::int64_t now) { waits.push_back(now); };
    Rig r({}, o);
    r.pf.clockSeconds();
    r.pf.clockSeconds();  // the same tick again: a wait
    r.pf.clockSeconds();  // and again
    r.pf.setPixel(0, 0, 1);
    r.pf.clockSeconds();  // after drawing: no wait
    EXPECT_EQ(waits, (std::vector<std::int64_t>{0, kPitPerTick}));
}

// Today's machines have millions of bytes free, and the loading screen's "###,### Bytes"
// holds six digits: whatever a device measures, the figures shown fit the field.
TEST(Files, FreeSpaceFiguresFitTheLoadingScreenOnAnyDevice) {
    struct Measuring : HeadlessDevice {
        FreeSpaceFigures figures;
        FreeSpaceFigures freeSpace() override { return figures; }
    };
    struct Case {
        FreeSpaceFigures measured;
        long long memory, stack, array;
    } cases[] = {
        {{327680, 16384, 262144}, 327680, 16384, 262144},  // figures that fit, as measured
        {{8322880, 8388608, 123456789012}, 655360, 655360, 655360},
        {{-1, 0, 655361}, 0, 0, 655360},
    };
    for (const Case& c : cases) {
        Measuring device;
        device.figures = c.measured;
        Platform pf(device, {});
        EXPECT_EQ(pf.freeSpace(FreeSpaceKind::Memory), c.memory);
        EXPECT_EQ(pf.freeSpace(FreeSpaceKind::Stack), c.stack);
        EXPECT_EQ(pf.freeSpace(FreeSpaceKind::Array), c.array);
        for (FreeSpaceKind kind : {FreeSpaceKind::Memory, FreeSpaceKind::Stack, FreeSpaceKind::Array}) {
            std::string shown = formatUsing("###,### Bytes", static_cast<double>(pf.freeSpace(kind)));
            EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
            EXPECT_EQ(shown.size(), 13u) << shown;
        }
    }
}

TEST(FatalReport, SaysWhatAndWhereWaitsForAKeyAndEndsWithStatus1) {
    struct Case {
        const char* name;
        const char* message;
        std::function<void(Platform&)> fail;
    } cases[] = {
        {"missing file", "File not found", [](Platform& p) { p.openForInput("nothere.bpl"); }},
        {"past the end", "Input past end of file",
         [](Platform& p) {
             p.openForInput("short.bpl");
             for (;;) p.readNumber();
         }},
        {"bad cursor", "Illegal function call", [](Platform& p) { p.moveCursor(30, 1); }},
    };
    ScratchDir scratch("boppler-platform");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "short.bpl") << "1,2\r\n";
    for (const Case& c : cases) {
        std::ostringstream err;
        PlatformOptions o;
        o.directory = dir.string();
        o.stderrStream = &err;
        // A key typed before the failure is dropped; the one at 2 s answers the report.
        Rig r({{0, "a"}, {2.0, "b"}}, o);
        r.pf.setScreenMode(13);
        r.pf.moveCursor(5, 7);
        r.pf.printText("x", false);
        ProgramEnd end = ending([&] { c.fail(r.pf); });
        EXPECT_EQ(end.status, 1) << c.name;
        EXPECT_EQ(end.kind, ExitKind::Error) << c.name;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.name << ": " << err.str();
        EXPECT_GE(r.pf.now(), 2 * 1193182 - 65536) << c.name << ": waited for the key";
        EXPECT_EQ(r.pf.textRow(), 9) << c.name << ": message, place and prompt on new lines";
    }
}

TEST(KeyScript, ParsesNamesAndRejectsMalformedLines) {
    std::vector<ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(parseKeyScript("# a comment\n\n0 space\n1.5 left\n2 P\n2 p\r\n3 enter\n4 esc\n5 #\n", keys, error));
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys[0].key, " ");
    EXPECT_EQ(keys[1].key, std::string("\0K", 2));
    EXPECT_DOUBLE_EQ(keys[1].seconds, 1.5);
    EXPECT_EQ(keys[2].key, "P");
    EXPECT_EQ(keys[3].key, "p");
    EXPECT_EQ(keys[4].key, "\r");
    EXPECT_EQ(keys[5].key, "\x1b");
    EXPECT_EQ(keys[6].key, "#");
    for (const char* bad : {"x space\n", "1\n", "1 sideways\n", "-1 a\n", "1.2.3 a\n"}) {
        EXPECT_FALSE(parseKeyScript(std::string("0 a\n") + bad, keys, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
    EXPECT_EQ(keyScriptName(std::string("\0H", 2)), "up");
    EXPECT_EQ(keyScriptName(" "), "space");
    EXPECT_EQ(keyScriptName("Q"), "Q");
}

TEST(KeyScript, EveryLineEndEndsALine) {
    const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    for (const std::string& end : ends) {
        std::string text = "# header" + end + "0 space" + end + end + "1.5 left" + end + "2 q";
        KeyScript keys;
        std::string error;
        ASSERT_TRUE(loadKeyScript(text, keys, error)) << error;
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[1].key(), std::string("\0K", 2));
        EXPECT_EQ(keys[2].tick, keyEntryTick(2));
        ASSERT_FALSE(loadKeyScript("0 a" + end + "1 a" + end + "later b" + end, keys, error));
        EXPECT_NE(error.find("line 3:"), std::string::npos) << error;
    }
}

TEST(KeyScript, ABadLineIsQuotedPrintableAndShort) {
    struct Case {
        std::string line, quoted;
    } cases[] = {
        {"soon\t\x1b[2J", "got 'soon\\t\\x1b[2J'"},
        {"x\xc3\xa9 a", "got 'x\\xc3\\xa9 a'"},
        {"x" + std::string(200, 'k'), "got 'x" + std::string(79, 'k') + "...'"},
        {"1 \x7f", "unknown key '\\x7f'"},
    };
    for (const Case& c : cases) {
        KeyScript keys;
        std::string error;
        EXPECT_FALSE(loadKeyScript("0 a\n" + c.line + "\n", keys, error));
        EXPECT_NE(error.find(c.quoted), std::string::npos) << error;
        EXPECT_LE(error.size(), 140u) << error;
    }
}

TEST(KeyScript, LoadingSortsOnceAndKeysOfOneTickKeepTheirOrder) {
    // 1.0 and 0.99999 fall in the same tick; the file's order decides between them.
    KeyScript keys;
    std::string error;
    ASSERT_TRUE(loadKeyScript("3 c\n1.0 a\n0.99999 b\n0.5 z\n3 d\n", keys, error)) << error;
    std::string order;
    for (const PackedKey& k : keys) order += k.key();
    EXPECT_EQ(order, "zabcd");
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1].tick, keys[i].tick);
    // The device hands over only what is due, in that order.
    HeadlessDevice device(keys);
    std::vector<TimedKey> due;
    device.pollKeys(keyEntryTick(1.0), due);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[1].key, "a");
    EXPECT_EQ(due[2].key, "b");
}
