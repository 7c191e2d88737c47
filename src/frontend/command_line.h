// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop program's command line: one table of options (each a row: its names, the
// name of its value, its --help line and what it does), the settings flags from the table
// of settings, the parser over both, and the --help text made from them. A new option is
// one row in command_line.cpp.
//
// Parsing only reads the words: files named by options (a key script, a recording) are
// read by the program afterwards.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/runner.h"
#include "frontend/settings.h"

namespace boppler {

// What is wrong with a command line, as the program says it after "boppler: ".
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    RunOptions run;
    KeyScript keys;
    bool headless = false;
    bool terminal = false;
    bool clockGiven = false;
    bool maxGiven = false;
    bool where = false;
    bool listPacks = false;  // --packs
    std::string pack;        // --pack: a pack's name, folder or archive
    std::string keysFile, replayFile, dumpFile, screenshotFile, toneFile, recordFile, eventsFile;
    std::string verifyRun, watchRun, linkRun, linkPage;  // a recording: a file or a link
    std::string configFile;  // --config; empty: the usual settings file
    // The settings flags as given, in order, each checked already; they go over the file's.
    std::vector<std::pair<const Setting*, std::string>> settingsGiven;
    // --help or --version: the text to print before stopping, and what it is.
    std::string show, showing;

    // Filled by the program after parsing: the settings in force, and where screenshots go.
    DeviceSettings devices;
    std::vector<std::string> screenshotFolders;
};

// An option that is not a setting.
struct Option {
    std::vector<std::string_view> names;  // "--help", "-h"
    std::string_view value;               // the name of its value ("FILE"); empty: none
    std::string_view help;                // its --help line
    // Takes the option (`name` as given) and its value; throws UsageError.
    void (*take)(CommandLine& cl, std::string_view name, const std::string& value);
    bool afterSettings = false;           // --help lists it after the settings
};

// Every option that is not a setting, in the order --help lists them.
const std::vector<Option>& optionsTable();

// Called by main() first: the words after the program's name. "--name=value" is the same
// as "--name value". Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// Called by main() after the settings file was read: the settings flags over its values.
void applySettingsGiven(const CommandLine& cl, DeviceSettings& settings);

// The text of --help.
std::string usageText();

// One option as --help lists it: its names (the first is the one listed; the rest are other
// spellings), the value after it ("FILE", or the words it may be: "auto|half"), its line.
struct HelpEntry {
    std::vector<std::string> names;
    std::string value;     // empty: it takes none
    bool choices = false;  // the value is its words, '|' between them, not a placeholder
    std::string help;
};

// The parts of --help in their order: the options, the settings' flags, the last options.
enum class HelpPart { Options, Settings, Closing };

// The entries of one part, as usageText lists them. Also called by the manual pages'
// generator (tools/manpages.cpp) at build time, so that the manual lists what --help does.
std::vector<HelpEntry> helpEntries(HelpPart part);

}  // namespace boppler
