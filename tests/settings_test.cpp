// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: what each kind of line does, that every bad line is reported with its
// file and line while the rest of the file still counts, and that the file as first written
// reads back as the defaults.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "frontend/settings.h"
#include "fixture.h"
#include "platform/headless.h"

namespace boppler {
namespace {

namespace fs = std::filesystem;

// Runs `f` where file modes count: in a child that gave up root for "nobody", or here
// when not root. What it returns comes back through a pipe; "" when it could not run.
std::string withoutRoot(const std::function<std::string()>& f) {
    if (::geteuid() != 0)
        return f();
    int fds[2];
    if (::pipe(fds) != 0)
        return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string out;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0)
            out = f();
        const bool written = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

int& scaleOf(DeviceSettings& s) { return s.window.scale; }
int& volumeOf(DeviceSettings& s) { return s.sound.volume; }
int& deadZoneOf(DeviceSettings& s) { return s.bindings.stickDeadZone; }

std::string keyFor(const std::vector<Binding>& list, std::string_view control) {
    for (const Binding& b : list)
        if (b.control == control)
            return b.target.key;
    return "(unbound)";
}

TEST(Settings, TheFileAsFirstWrittenReadsBackAsTheDefaults) {
    DeviceSettings read = defaultSettings();
    read.window.scale = 7;
    read.sound.volume = 1;
    read.bindings.keys.clear();
    read.bindings.buttons.clear();
    std::vector<std::string> warnings;
    parseSettings(defaultSettingsText(), "boppler.conf", read, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const DeviceSettings d = defaultSettings();
    EXPECT_EQ(read.window.scale, d.window.scale);
    EXPECT_EQ(read.sound.volume, d.sound.volume);
    EXPECT_EQ(read.terminal.mode, d.terminal.mode);
    EXPECT_EQ(read.bindings.stickDeadZone, d.bindings.stickDeadZone);
    ASSERT_EQ(read.bindings.keys.size(), d.bindings.keys.size());
    for (const Binding& b : d.bindings.keys)
        EXPECT_EQ(keyFor(read.bindings.keys, b.control), b.target.key) << b.control;
    ASSERT_EQ(read.bindings.buttons.size(), d.bindings.buttons.size());
    for (const Binding& b : d.bindings.buttons)
        EXPECT_EQ(keyFor(read.bindings.buttons, b.control), b.target.key) << b.control;
}

TEST(Settings, EachLineSetsItsValueOrIsReportedWithItsLine) {
    struct Case {
        std::string text;
        const char* warning;  // "" for none; else a part of the one warning expected
    };
    const Case cases[] = {
        {"[window]\nscale = 5\n", ""},
        {"[window]\nscale = 0\n", "boppler.conf:2: scale is a whole number from 1 to 16, not '0'; kept 3"},
        {"[window]\nscale = 3x\n", "boppler.conf:2: scale"},
        {"[window]\nfullscreen = maybe\n", "boppler.conf:2: fullscreen is true or false"},
        {"[window]\nfullscreen = yes ; inline comment\n", ""},
        {"[window]\nzoom = 2\n", "boppler.conf:2: [window] has no setting 'zoom'"},
        {"[sound]\nvolume = 101\n", "volume is a whole number from 0 to 100"},
        {"[sound]\nvolume = 40\n", ""},
        {"[terminal]\nmode = huge\n", "mode is one of auto, half, quadrant or small, not 'huge'"},
        {"[terminal]\ncolours = 256\n", ""},
        {"[colour]\nx = 1\n", "boppler.conf:2: there is no section [colour]"},
        {"scale = 2\n", "boppler.conf:1: there is no section []"},
        {"[window]\njust some words\n", "boppler.conf:2: not a setting (NAME = VALUE) nor a [section]"},
        {"[window\n", "boppler.conf:1: not a setting"},
        {"[keys]\njump = Space\n", "boppler.conf:2: no game key or action is called 'jump'"},
        {"[keys]\nquit = Escape\n", ""},
        {"[gamepad]\ndead-zone = 95\n", "dead-zone is a whole number from 0 to 90"},
        {"# a comment\n; another\n\n[window]\r\nscale = 4\r\n", ""},
        {"[window]\nscale = 2\n", ""},
        {std::string("[window]\nsca\0le = 2\n", 19), "boppler.conf:2: holds a NUL byte; ignored"},
        // A file some editors begin with a byte-order mark.
        {"\xef\xbb\xbf[window]\nscale = 5\n", ""},
        // An indented line is a line of its own, not more of the value above it.
        {"[window]\nscale = 5\n  fullscreen = true\n", ""},
    };
    for (const Case& c : cases) {
        DeviceSettings s = defaultSettings();
        std::vector<std::string> warnings;
        parseSettings(c.text, "boppler.conf", s, warnings);
        if (*c.warning == '\0') {
            EXPECT_TRUE(warnings.empty()) << c.text << "gave: " << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.text;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.text << "gave: " << warnings[0];
        }
    }
}

// A control nobody has is reported at its line, whichever device plays, and the warnings
// come in the order of their lines; the controls beside it are still bound.
TEST(Settings, AnUnknownKeyOrButtonIsReportedInLineOrder) {
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings("[keys]\nup = Up, Wobble, keypad 8\n[sound]\nvolume = 300\n[gamepad]\nquit = b, zz\n",
                  "boppler.conf", s, warnings);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "boppler.conf:2: no key is called 'Wobble'; not bound");
    EXPECT_EQ(warnings[1].rfind("boppler.conf:4: volume", 0), 0u) << warnings[1];
    EXPECT_EQ(warnings[2], "boppler.conf:6: no gamepad button is called 'zz'; not bound");
    EXPECT_EQ(keyFor(s.bindings.keys, "Up"), std::string("\0H", 2));
    EXPECT_EQ(keyFor(s.bindings.keys, "keypad 8"), std::string("\0H", 2));
    EXPECT_EQ(keyFor(s.bindings.keys, "Wobble"), "(unbound)");
    EXPECT_EQ(keyFor(s.bindings.buttons, "b"), "Q");
    EXPECT_EQ(keyFor(s.bindings.buttons, "zz"), "(unbound)");
}

// Both ends of every range are in it.
TEST(Settings, EachRangeTakesItsEnds) {
    struct Case {
        const char* text;
        int& (*field)(DeviceSettings&);
        int value;
    };
    const Case cases[] = {
        {"[window]\nscale = 1\n", scaleOf, 1},
        {"[window]\nscale = 16\n", scaleOf, 16},
        {"[sound]\nvolume = 0\n", volumeOf, 0},
        {"[sound]\nvolume = 100\n", volumeOf, 100},
        {"[gamepad]\ndead-zone = 0\n", deadZoneOf, 0},
        {"[gamepad]\ndead-zone = 90\n", deadZoneOf, 90},
    };
    for (const Case& c : cases) {
        DeviceSettings s = defaultSettings();
        std::vector<std::string> warnings;
        parseSettings(c.text, "boppler.conf", s, warnings);
        EXPECT_TRUE(warnings.empty()) << c.text << "gave: " << warnings.front();
        EXPECT_EQ(c.field(s), c.value) << c.text;
    }
}

// A key is one key whatever the case it is written in: bound to another game key, it
// leaves the one it had.
TEST(Settings, AKeyBoundAgainInAnotherCaseLeavesItsOldGameKey) {
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings("[keys]\ndown = w\n", "boppler.conf", s, warnings);
    ASSERT_TRUE(warnings.empty()) << warnings.front();
    int found = 0;
    for (const Binding& b : s.bindings.keys) {
        if (!sameName(b.control, "W"))
            continue;
        ++found;
        EXPECT_EQ(b.target.key, std::string("\0P", 2)) << "W still steers " << printableQuote(b.target.key);
    }
    EXPECT_EQ(found, 1);
}

TEST(Settings, GoodLinesCountAroundBadOnesAndEachBadOneIsNamed) {
    const std::string text =
        "[window]\n"
        "scale = 5\n"
        "this line has no equals sign\n"  // 3: inih gives up on it
        "fullscreen = true\n"
        "aspect = sideways\n"             // 5
        "[sound\n"                        // 6: still in [window]
        "integer-scale = true\n"
        "\n"
        "[sound]\n"
        "another bad line\n"              // 10
        "volume = 25\n"
        "mute = yes\n"
        "[keys]\n"
        "pause = Space, P\n"
        "up = Up, I\n"
        "faster = " + std::string(300, 'x') + "\n"  // 16: longer than any line can be
        "[gamepad]\n"
        "quit = y\n";
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings(text, "/tmp/b.conf", s, warnings);
    EXPECT_EQ(s.window.scale, 5);
    EXPECT_TRUE(s.window.fullscreen);
    EXPECT_TRUE(s.window.aspect);
    EXPECT_TRUE(s.window.integerScale);
    EXPECT_EQ(s.sound.volume, 25);
    EXPECT_TRUE(s.sound.mute);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(warnings[0].rfind("/tmp/b.conf:3: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("/tmp/b.conf:5: ", 0), 0u) << warnings[1];
    EXPECT_EQ(warnings[2].rfind("/tmp/b.conf:6: ", 0), 0u) << warnings[2];
    EXPECT_EQ(warnings[3].rfind("/tmp/b.conf:10: ", 0), 0u) << warnings[3];
    EXPECT_EQ(warnings[4].rfind("/tmp/b.conf:16: ", 0), 0u) << warnings[4];

    // A binding replaces the target's defaults; a key bound again leaves its old target.
    const auto& keys = s.bindings.keys;
    EXPECT_EQ(keyFor(keys, "Space"), "p");
    EXPECT_EQ(keyFor(keys, "P"), "p");
    EXPECT_EQ(keyFor(keys, "I"), std::string("\0H", 2));
    EXPECT_EQ(keyFor(keys, "W"), "(unbound)");
    EXPECT_EQ(keyFor(keys, "Keypad 8"), "(unbound)");
    EXPECT_EQ(keyFor(keys, "Down"), std::string("\0P", 2));
    EXPECT_EQ(keyFor(s.bindings.buttons, "y"), "Q");
    EXPECT_EQ(keyFor(s.bindings.buttons, "b"), "(unbound)");
    for (const Binding& b : keys) {
        if (b.control == "I") {
            EXPECT_EQ(b.origin, "/tmp/b.conf:15");
        }
    }
}

// "-" makes play faster and "+" slower; the names of the game keys and the file's comment
// must say the same.
TEST(Settings, TheSpeedKeysAreNamedForWhatTheyDo) {
    BindTarget faster, slower;
    ASSERT_TRUE(bindTargetByName("faster", faster));
    ASSERT_TRUE(bindTargetByName("slower", slower));
    EXPECT_EQ(faster.key, "-");
    EXPECT_EQ(slower.key, "+");
    const std::string text = defaultSettingsText();
    EXPECT_NE(text.find("faster (-)"), std::string::npos);
    EXPECT_NE(text.find("slower (+)"), std::string::npos);
}

TEST(Settings, TheFileIsWrittenOnceWhereXdgSaysAndNeverReplaced) {
    fixture::ScratchDir dir;
    const fs::path config = dir.path() / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string path = defaultSettingsPath();
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path, (config / "boppler" / "boppler.conf").string());
    // A relative XDG_CONFIG_HOME counts as unset, as the base directory rules say.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(defaultSettingsPath(), "/home/ann/.config/boppler/boppler.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    std::string error;
    ASSERT_TRUE(writeDefaultSettings(path, error)) << error;
    EXPECT_EQ(fixture::slurp(path), defaultSettingsText());
    fixture::spit(path, "[sound]\nvolume = 10\n");
    ASSERT_TRUE(writeDefaultSettings(path, error)) << error;
    EXPECT_EQ(fixture::slurp(path), "[sound]\nvolume = 10\n");

    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    bool missing = true;
    ASSERT_TRUE(loadSettings(path, s, warnings, missing, error));
    EXPECT_FALSE(missing);
    EXPECT_EQ(s.sound.volume, 10);
    ASSERT_TRUE(loadSettings((dir.path() / "none.conf").string(), s, warnings, missing, error));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(loadSettings(dir.path().string(), s, warnings, missing, error));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(config / "boppler"))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// However broken or large the file, what is read and what is printed about it stay small:
// twenty warnings and a count of the rest, and the first mebibyte of whole lines.
TEST(Settings, ALargeOrBrokenFileGivesAFewWarningsAndIsReadOnlyInPart) {
    std::string bad = "[window]\n";
    for (int i = 0; i < 5000; ++i)
        bad += "not a setting\n";
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings(bad, "boppler.conf", s, warnings);
    ASSERT_EQ(warnings.size(), 21u);
    EXPECT_EQ(warnings[19].rfind("boppler.conf:21: not a setting", 0), 0u) << warnings[19];
    EXPECT_EQ(warnings[20], "boppler.conf: 4980 more lines that could not be used");

    fixture::ScratchDir dir;
    const fs::path path = dir.path() / "big.conf";
    std::string big = "[sound]\nvolume = 10\n";
    while (big.size() < (std::size_t{3} << 20))
        big += "; a comment line that fills the file up well past what is read of it\n";
    big += "[window]\nscale = 7\n";
    fixture::spit(path, big);
    DeviceSettings read = defaultSettings();
    warnings.clear();
    bool missing = true;
    std::string error;
    ASSERT_TRUE(loadSettings(path.string(), read, warnings, missing, error)) << error;
    EXPECT_EQ(read.sound.volume, 10);
    EXPECT_EQ(read.window.scale, 3) << "a line past the first MiB was read";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(path.string() + ": longer than 1 MiB; only its first ", 0), 0u) << warnings[0];
}

// A file that is there but cannot be read is reported as unread, whatever stops it.
TEST(Settings, AFileThatCannotBeReadSaysSo) {
    fixture::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path locked = dir.path() / "locked";
    fs::create_directories(locked);
    fixture::spit(locked / "boppler.conf", "[sound]\nvolume = 10\n");
    ::chmod(locked.c_str(), 0);
    const std::string error = withoutRoot([&] {
        DeviceSettings s = defaultSettings();
        std::vector<std::string> warnings;
        bool missing = false;
        std::string why;
        if (loadSettings((locked / "boppler.conf").string(), s, warnings, missing, why))
            return std::string(missing ? "missing" : "read");
        return why;
    });
    ::chmod(locked.c_str(), 0755);
    ASSERT_FALSE(error.empty()) << "could not give up root";
    EXPECT_EQ(error, "cannot read " + (locked / "boppler.conf").string() + ": Permission denied");
}

TEST(Settings, AHeadlessRunNeitherReadsNorWritesTheSettingsFile) {
    fixture::ScratchDir dir;
    fixture::DataDir data;
    fs::create_directories(dir.path() / "config" / "boppler");
    fixture::spit(dir.path() / "config" / "boppler" / "boppler.conf", "[window]\nscale = 99\n");
    const std::string cmd = "HOME=" + (dir.path() / "home").string() +
                            " XDG_CONFIG_HOME=" + (dir.path() / "config").string() + " " +
                            BOPPLER_BINARY + " --headless --max-seconds 2 --data " + data.path() +
                            " </dev/null >/dev/null 2>" + (dir.path() / "stderr").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(fixture::slurp(dir.path() / "stderr"), "");
    EXPECT_FALSE(fs::exists(dir.path() / "home"));
}

}  // namespace
}  // namespace boppler
