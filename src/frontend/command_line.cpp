// SPDX-License-Identifier: GPL-2.0-or-later
// The table of options that are not settings, the parser, and the --help text.
#include "frontend/command_line.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace boppler {

namespace {

// The largest --max-seconds: the run limit in PIT units stays far inside the range where a
// double holds every whole number (2^53), so the limit is exact to the unit.
constexpr double kMaxRunSeconds = 1e9;
constexpr double kSecondsPerDay = 86400;

double parseSeconds(std::string_view option, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    const bool ok = !text.empty() && *end == '\0' && std::isfinite(v);
    if (option == "--clock") {
        if (!ok || !(v >= 0 && v < kSecondsPerDay))
            throw UsageError("--clock needs a time of day in seconds, at least 0 and below 86400, not '" + text + "'");
    } else if (!ok || !(v >= 0 && v <= kMaxRunSeconds)) {
        throw UsageError(std::string(option) + " needs a number of seconds from 0 to 1e9, not '" + text + "'");
    }
    return v;
}

const std::vector<Option>& rows() {
    static const std::vector<Option> table = {
        {{"--data"}, "DIR", "the game's files and the high score in DIR only",
         [](CommandLine& cl, std::string_view, const std::string& v) {
             cl.run.dataDir = v.empty() ? "." : v;  // as ever, "" is the current folder
         }},
        {{"--where"}, "", "print the folders and the settings file in use, and stop",
         [](CommandLine& cl, std::string_view, const std::string&) { cl.where = true; }},
        {{"--pack"}, "NAME|DIR|FILE.zip",
         "play a stage pack: one from the packs folders by its name, or a pack's folder or zip archive; it "
         "keeps its own best score",
         [](CommandLine& cl, std::string_view, const std::string& v) {
             if (v.empty())
                 throw UsageError("--pack needs a pack's name, folder or zip archive");
             cl.pack = v;
         }},
        {{"--packs"}, "", "list the stage packs in the packs folders (name, version, author, description), and stop",
         [](CommandLine& cl, std::string_view, const std::string&) { cl.listPacks = true; }},
        {{"--headless"}, "", "no window, no sound, virtual time (for tests)",
         [](CommandLine& cl, std::string_view, const std::string&) { cl.headless = true; }},
        {{"--keys"}, "FILE", "headless: key script, one 'SECONDS KEY' a line",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.keysFile = v; }},
        {{"--clock"}, "SECONDS", "headless: time of day at start (default 43200)",
         [](CommandLine& cl, std::string_view name, const std::string& v) {
             cl.run.clock = parseSeconds(name, v);
             cl.clockGiven = true;
         }},
        {{"--max-seconds"}, "S", "end the run after S seconds (headless default 3600)",
         [](CommandLine& cl, std::string_view name, const std::string& v) {
             cl.run.maxSeconds = parseSeconds(name, v);
             cl.maxGiven = true;
         }},
        {{"--dump-state"}, "FILE", "at the end, write the game state as JSON",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.dumpFile = v; }},
        {{"--screenshot"}, "FILE", "at the end, write the screen as a PNG",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.screenshotFile = v; }},
        {{"--tone-log"}, "FILE", "write every sound started, one a line",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.toneFile = v; }},
        {{"--record"}, "FILE",
         "write this session as a recording: its keys, and what it played on, where it stood and how it "
         "ended (headless too)",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.recordFile = v; }},
        {{"--events"}, "FILE",
         "write one JSON line per game event (title, stage start, stage clear, caught, time up, game over, "
         "retry, quit)",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.eventsFile = v; }},
        {{"--replay"}, "FILE",
         "headless: replay a recorded session (sets --keys and --clock; with --keys, that script's keys "
         "from the recording's start)",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.replayFile = v; }},
        {{"--verify"}, "FILE|LINK",
         "replay a recording headless and check its data files, checkpoints and result: one line says "
         "whether it holds (status 0 only when it does)",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.verifyRun = v; }},
        {{"--watch"}, "FILE|LINK",
         "play a recording in the window or the terminal: space pauses, right and left arrows double and "
         "halve the speed, , and . jump 10 s back and on, Q stops",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.watchRun = v; }},
        {{"--link"}, "FILE", "print a link that holds the whole recording, for the page",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.linkRun = v; }},
        {{"--page"}, "URL",
         "the browser page --link is for (default http://127.0.0.1:8080/, the one tools/web.sh serves)",
         [](CommandLine& cl, std::string_view, const std::string& v) { cl.linkPage = v; }},
        {{"--terminal"}, "", "play in the terminal",
         [](CommandLine& cl, std::string_view, const std::string&) { cl.terminal = true; }},
        {{"--config"}, "FILE",
         "read the settings from FILE, which must exist (default: $XDG_CONFIG_HOME/boppler/boppler.conf, "
         "written on first play)",
         [](CommandLine& cl, std::string_view, const std::string& v) {
             if (v.empty())
                 throw UsageError("--config needs a file name");
             cl.configFile = v;
         },
         true},
        {{"--help", "-h"}, "", "this text",
         [](CommandLine& cl, std::string_view, const std::string&) {
             cl.show = usageText();
             cl.showing = "help text";
         },
         true},
        {{"--version"}, "", "the program's version",
         [](CommandLine& cl, std::string_view, const std::string&) {
             cl.show = "boppler " BOPPLER_VERSION BOPPLER_VERSION_DESCRIBE "\n";
             cl.showing = "version";
         },
         true},
    };
    return table;
}

// --verify, --watch and --link each take a recording of their own and play no game.
void checkRunOptions(const CommandLine& cl) {
    if (!cl.linkPage.empty() && cl.linkRun.empty())
        throw UsageError("--page goes with --link");
    const int runs = !cl.verifyRun.empty() + !cl.watchRun.empty() + !cl.linkRun.empty();
    if (runs == 0)
        return;
    if (runs + !cl.replayFile.empty() > 1)
        throw UsageError("--verify, --watch, --link and --replay each take a recording: give one of them");
    if (!cl.keysFile.empty() || cl.headless || !cl.recordFile.empty() || !cl.eventsFile.empty())
        throw UsageError("--verify, --watch and --link take no --keys, --headless, --record or --events");
}

const Option* findOption(std::string_view name) {
    for (const Option& option : rows())
        for (std::string_view n : option.names)
            if (n == name)
                return &option;
    return nullptr;
}

struct FoundFlag {
    const Setting* setting = nullptr;
    const SettingFlag* flag = nullptr;
};

FoundFlag findSettingFlag(std::string_view name) {
    for (const Setting& setting : settingsTable())
        for (const SettingFlag& flag : setting.flags)
            if (flag.name == name)
                return {&setting, &flag};
    return {};
}

// --- --help ------------------------------------------------------------------------------

constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kWidth = 80;

// "  --scale N             window size ...", the help wrapped in its column.
void helpLine(std::string& out, const std::string& left, std::string_view help) {
    std::string line = "  " + left;
    if (line.size() + 2 > kHelpColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    bool first = true;
    while (!help.empty()) {
        const std::size_t space = help.find(' ');
        const std::string_view word = help.substr(0, space);
        help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = std::string(kHelpColumn, ' ');
            first = true;
        }
        line.append(first ? "" : " ").append(word);
        first = false;
    }
    out += line + "\n";
}

std::vector<HelpEntry> optionEntries(bool afterSettings) {
    std::vector<HelpEntry> entries;
    for (const Option& option : rows()) {
        if (option.afterSettings != afterSettings || option.help.empty())
            continue;
        HelpEntry& entry = entries.emplace_back();
        entry.names.assign(option.names.begin(), option.names.end());
        entry.value = option.value;
        entry.help = option.help;
    }
    return entries;
}

std::string lowered(std::string_view sentence) {
    std::string text(sentence);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::vector<HelpEntry> settingEntries() {
    std::vector<HelpEntry> entries;
    for (const Setting& setting : settingsTable()) {
        for (std::size_t i = 0; i < setting.flags.size(); ++i) {
            const SettingFlag& flag = setting.flags[i];
            if (flag.alias) {  // another spelling of the flag before it
                if (i > 0)
                    entries.back().names.emplace_back(flag.name);
                continue;
            }
            HelpEntry& entry = entries.emplace_back();
            entry.names.emplace_back(flag.name);
            if (!flag.sets.empty()) {
                entry.help = std::string(flag.help) + (flag.sets == setting.byDefault ? " (the default)" : "");
            } else {
                std::string range;
                if (std::holds_alternative<WholeField>(setting.field)) {
                    entry.value = "N";
                    range = std::to_string(setting.low) + " to " + std::to_string(setting.high) + ", ";
                } else {
                    entry.choices = true;
                    for (std::size_t c = 0; c < setting.choices.size(); ++c)
                        entry.value.append(c ? "|" : "").append(setting.choices[c]);
                }
                entry.help = lowered(flag.help.empty() ? setting.help : flag.help) + " (" + range + "default " +
                             std::string(setting.byDefault) + ")";
            }
        }
    }
    return entries;
}

void entryLines(std::string& out, HelpPart part) {
    for (const HelpEntry& entry : helpEntries(part)) {
        std::string left = entry.names.front();
        if (!entry.value.empty())
            left.append(" ").append(entry.value);
        helpLine(out, left, entry.help);
    }
}

}  // namespace

const std::vector<Option>& optionsTable() { return rows(); }

std::vector<HelpEntry> helpEntries(HelpPart part) {
    switch (part) {
    case HelpPart::Options: return optionEntries(false);
    case HelpPart::Settings: return settingEntries();
    case HelpPart::Closing: return optionEntries(true);
    }
    return {};
}

std::string usageText() {
    std::string out =
        "usage: boppler [options]\n"
        "\n"
        "Play BOPPLER. Arrow keys move, - and + change the speed, P pauses (p resumes),\n"
        "F12 saves a screenshot. Q quits in play and on the game-over screen; the title\n"
        "screen waits for space and the pause for p, so to leave there close the window\n"
        "(Ctrl+C in the terminal).\n"
        "\n"
        "Where the files are (boppler --where shows the folders in use):\n"
        "  the game's files   the player's folder, $XDG_DATA_HOME/boppler (default\n"
        "                     ~/.local/share/boppler), where a file is there (a modded stage\n"
        "                     or picture); else the installed folder, share/boppler under\n"
        "                     the prefix the program is installed in (found from the\n"
        "                     program's own folder; in a build tree: the repository's data/)\n"
        "  the high score     hiscore.bpl in the player's folder, first copied there from\n"
        "                     the installed one\n"
        "  screenshots        $XDG_PICTURES_DIR/boppler (as xdg-user-dir PICTURES says), else\n"
        "                     ~/Pictures/boppler, else the player's folder\n"
        "  stage packs        packs/ in the player's folder and in the installed folder, each\n"
        "                     pack a folder or a .zip; a pack's best score is kept in\n"
        "                     scores/NAME/ in the player's folder\n"
        "  --data DIR or $BOPPLER_DATA name one folder that is read and written instead.\n"
        "\n";
    entryLines(out, HelpPart::Options);
    out += "\nSettings: each is a line of the settings file too; the command line wins.\n";
    entryLines(out, HelpPart::Settings);
    out += "\n";
    entryLines(out, HelpPart::Closing);
    return out;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    DeviceSettings scratch = defaultSettings();  // where each settings flag's value is tried
    for (std::size_t i = 0; i < args.size() && cl.show.empty(); ++i) {
        const std::string& word = args[i];
        std::string name = word;
        std::optional<std::string> attached;  // --name=value
        if (const std::size_t equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            attached = word.substr(equals + 1);
        }
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (attached)
                throw UsageError(name + " takes no value");
        };
        if (const Option* option = findOption(name)) {
            if (option->value.empty()) {
                noValue();
                option->take(cl, name, "");
            } else {
                option->take(cl, name, value());
            }
            continue;
        }
        const FoundFlag found = findSettingFlag(name);
        if (!found.setting)
            throw UsageError("unknown option '" + word + "'");
        std::string text;
        if (found.flag->sets.empty()) {
            text = value();
        } else {
            noValue();
            text = found.flag->sets;
        }
        if (const std::string wrong = setSetting(*found.setting, text, scratch); !wrong.empty())
            throw UsageError(name + " is " + wrong);
        cl.settingsGiven.emplace_back(found.setting, text);
        if (!found.flag->implies.empty())
            findOption(found.flag->implies)->take(cl, found.flag->implies, "");
    }
    if (!cl.show.empty())
        return cl;
    checkRunOptions(cl);
    // A replay is headless; --keys is for headless runs only; real play has no time limit.
    if (!cl.replayFile.empty()) {
        cl.run.replay = true;
        cl.headless = true;
    }
    if (!cl.keysFile.empty() && !cl.headless)
        throw UsageError("--keys needs --headless");
    if (!cl.headless && !cl.maxGiven)
        cl.run.maxSeconds.reset();
    return cl;
}

void applySettingsGiven(const CommandLine& cl, DeviceSettings& settings) {
    for (const auto& [setting, text] : cl.settingsGiven)
        setSetting(*setting, text, settings);
}

}  // namespace boppler
