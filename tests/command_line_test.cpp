// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, in process: that a setting takes the same values there as in the
// settings file and says the same of the others, that the command line goes over the
// file, and what makes a command line wrong.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/settings.h"

namespace boppler {
namespace {

const Setting& row(std::string_view section, std::string_view key) {
    for (const Setting& s : settingsTable())
        if (s.section == section && s.key == key)
            return s;
    throw std::logic_error("no such setting");
}

// What is wrong with a command line; "" when it parses.
std::string wrongWith(const std::vector<std::string>& args) {
    try {
        parseCommandLine(args);
        return "";
    } catch (const UsageError& e) {
        return e.what();
    }
}

TEST(CommandLine, TakesTheValuesTheSettingsFileTakesAndSaysTheSameOfTheOthers) {
    struct Case {
        const char* section;
        const char* key;
        const char* flag;
        const char* value;
        const char* wrong;  // "" when the value is taken
    };
    const Case cases[] = {
        {"window", "scale", "--scale", "1", ""},
        {"window", "scale", "--scale", "16", ""},
        {"window", "scale", "--scale", "0", "a whole number from 1 to 16, not '0'"},
        {"window", "scale", "--scale", "17", "a whole number from 1 to 16, not '17'"},
        {"window", "scale", "--scale", "3x", "a whole number from 1 to 16, not '3x'"},
        {"window", "monitor", "--monitor", "2", ""},
        {"window", "monitor", "--monitor", "0", "a whole number from 1 to 16, not '0'"},
        {"sound", "volume", "--volume", "0", ""},
        {"sound", "volume", "--volume", "100", ""},
        {"sound", "volume", "--volume", "101", "a whole number from 0 to 100, not '101'"},
        {"sound", "volume", "--volume", "-1", "a whole number from 0 to 100, not '-1'"},
        {"terminal", "mode", "--terminal-mode", "auto", ""},
        {"terminal", "mode", "--terminal-mode", "quadrant", ""},
        {"terminal", "mode", "--terminal-mode", "Half", "one of auto, half, quadrant or small, not 'Half'"},
        {"terminal", "colours", "--terminal-colours", "16", ""},
        {"terminal", "colours", "--terminal-colors", "truecolor", ""},
        {"terminal", "colours", "--terminal-colours", "88", "one of auto, mono, 16, 256 or truecolor, not '88'"},
        {"terminal", "charset", "--terminal-charset", "ascii", ""},
        {"terminal", "charset", "--terminal-charset", "utf-8", ""},
        {"terminal", "charset", "--terminal-charset", "latin1", "one of auto, utf-8 or ascii, not 'latin1'"},
    };
    for (const Case& c : cases) {
        const Setting& setting = row(c.section, c.key);
        const std::string what = std::string(c.flag) + " " + c.value;

        DeviceSettings fromFile = defaultSettings();
        std::vector<std::string> warnings;
        parseSettings(std::string("[") + c.section + "]\n" + c.key + " = " + c.value + "\n", "b.conf", fromFile,
                      warnings);
        const std::string wrong = wrongWith({c.flag, c.value});
        if (*c.wrong == '\0') {
            EXPECT_TRUE(warnings.empty()) << what << ": the file says " << warnings.front();
            ASSERT_EQ(wrong, "") << what;
            DeviceSettings fromCommandLine = defaultSettings();
            applySettingsGiven(parseCommandLine({c.flag, c.value}), fromCommandLine);
            EXPECT_EQ(settingText(setting, fromCommandLine), c.value) << what;
            EXPECT_EQ(settingText(setting, fromFile), c.value) << what;
        } else {
            DeviceSettings d = defaultSettings();
            ASSERT_EQ(warnings.size(), 1u) << what;
            EXPECT_EQ(warnings[0], std::string("b.conf:2: ") + c.key + " is " + c.wrong + "; kept " +
                                       settingText(setting, d));
            EXPECT_EQ(wrong, std::string(c.flag) + " is " + c.wrong);
        }
    }
}

TEST(CommandLine, SettingsGivenGoOverTheFilesInTheirOrder) {
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings("[window]\nscale = 5\nfullscreen = true\n[sound]\nvolume = 10\n", "b.conf", s, warnings);
    const CommandLine cl = parseCommandLine({"--scale=2", "--windowed", "--mute", "--no-mute", "--terminal-mode",
                                             "small"});
    applySettingsGiven(cl, s);
    EXPECT_EQ(s.window.scale, 2);
    EXPECT_FALSE(s.window.fullscreen);
    EXPECT_EQ(s.sound.volume, 10);
    EXPECT_FALSE(s.sound.mute);
    EXPECT_EQ(s.terminal.mode, "small");
    EXPECT_TRUE(cl.terminal) << "--terminal-mode plays in the terminal";
}

// The two tables are edited by hand, row by row: a name given twice would make the second
// row dead, and a flag that gives another option must name one there is.
TEST(CommandLine, EveryNameIsOneOptionAndEveryImpliedOptionIsThere) {
    std::set<std::string_view> names;
    for (const Option& option : optionsTable())
        for (std::string_view name : option.names)
            EXPECT_TRUE(names.insert(name).second) << name << " is twice in the tables";
    std::set<std::string_view> options = names;
    for (const Setting& setting : settingsTable()) {
        for (const SettingFlag& flag : setting.flags) {
            EXPECT_TRUE(names.insert(flag.name).second) << flag.name << " is twice in the tables";
            if (!flag.implies.empty()) {
                EXPECT_TRUE(options.count(flag.implies)) << flag.name << " gives " << flag.implies << ", no option";
            }
        }
    }
}

TEST(CommandLine, AWrongCommandLineSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* wrong;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--scale"}, "--scale needs a value"},
        {{"--data"}, "--data needs a value"},
        {{"--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"--where=now"}, "--where takes no value"},
        {{"--config", ""}, "--config needs a file name"},
        {{"--keys", "k.txt"}, "--keys needs --headless"},
        {{"--page", "http://a/"}, "--page goes with --link"},
        {{"--verify", "a.txt", "--watch", "b.txt"},
         "--verify, --watch, --link and --replay each take a recording: give one of them"},
        {{"--watch", "a.txt", "--record", "r.txt"},
         "--verify, --watch and --link take no --keys, --headless, --record or --events"},
        {{"--clock", "86400"}, "--clock needs a time of day in seconds, at least 0 and below 86400, not '86400'"},
        {{"--headless", "--max-seconds=-1"}, "--max-seconds needs a number of seconds from 0 to 1e9, not '-1'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrongWith(c.args), c.wrong) << c.args.front();
    // --help answers at once, whatever follows it.
    EXPECT_EQ(parseCommandLine({"--help", "--bogus"}).showing, "help text");
    EXPECT_EQ(parseCommandLine({"--data=", "--headless"}).run.dataDir, ".");
}

}  // namespace
}  // namespace boppler
