// SPDX-License-Identifier: GPL-2.0-or-later
// manpages: fills the manual pages' generated parts in from the tables the program itself
// runs on, so that a page cannot leave out an option or a setting, nor say another default.
//
//   manpages TEMPLATE OUT
//
// cmake/install.cmake calls it at build time on each page in packaging/ (after
// configure_file has put the version in). TEMPLATE is roff; these comment lines in it are
// replaced:
//
//   .\" generated: options      the options --help lists before the settings
//   .\" generated: settings     the settings' flags
//   .\" generated: closing      the options --help lists after them (--config, --help ...)
//   .\" generated: file         every section and key of the settings file, for boppler.conf(5)
//
// and a block of roff between `.\" more --NAME` and `.\" end` is said after that option's
// help line, for what a page should say of it beyond --help. A block for an option that
// is not there any more is an error, so that the page cannot keep a stale paragraph.
#include <cstdio>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/settings.h"
#include "devices/kit/keybind.h"

using namespace boppler;

namespace {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text as roff prints it: a backslash escaped, the hyphens of option-like words made
// minus signs (so that what is copied from the page can be typed), and a line that would
// start with a control character kept text.
std::string roff(std::string_view text) {
    std::string out;
    bool wordStart = true, optionWord = false;
    for (char c : text) {
        if (wordStart)
            optionWord = c == '-';
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && optionWord)
            out += "\\-";
        else
            out += c;
        wordStart = c == ' ' || c == '(' || c == ',';
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// A word as typed (an option, a value it takes, a key of the file): every hyphen a minus.
std::string literal(std::string_view word) {
    std::string out;
    for (char c : word)
        out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
    return out;
}

std::string bold(std::string_view word) { return concat({"\\fB", literal(word), "\\fR"}); }
std::string italic(std::string_view word) { return concat({"\\fI", literal(word), "\\fR"}); }

// "\fB\-\-verify\fR \fIFILE\fR|\fILINK\fR": the option's names, then its value, each
// choice bold as typed and each placeholder italic.
std::string entryHead(const HelpEntry& entry) {
    std::string head;
    for (const std::string& name : entry.names)
        head.append(head.empty() ? "" : ", ").append(bold(name));
    if (entry.value.empty())
        return head;
    head += " ";
    std::string_view value = entry.value;
    for (bool first = true;; first = false) {
        const std::size_t bar = value.find('|');
        if (!first)
            head += "|";
        head += entry.choices ? bold(value.substr(0, bar)) : italic(value.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        value.remove_prefix(bar + 1);
    }
    return head;
}

// The options' extra paragraphs, by option name, taken out of the template.
using MoreBlocks = std::map<std::string, std::string, std::less<>>;

void entries(std::ostream& out, HelpPart part, const MoreBlocks& more, std::set<std::string>& said) {
    for (const HelpEntry& entry : helpEntries(part)) {
        out << ".TP\n" << entryHead(entry) << "\n" << roff(entry.help);
        std::string further;
        for (const std::string& name : entry.names) {
            if (const auto block = more.find(name); block != more.end()) {
                further += block->second;
                said.insert(name);
            }
        }
        // The help line is a phrase; what the page says beyond it, whole sentences after it.
        out << (further.empty() ? "" : ".") << "\n" << further;
    }
}

std::string joined(const std::vector<std::string_view>& words, std::string_view between) {
    std::string out;
    for (std::string_view w : words)
        out.append(out.empty() ? "" : between).append(w);
    return out;
}

// One game key or window action a binding may name, with what it is bound to by default.
void bindingEntry(std::ostream& out, std::string_view name, const std::vector<Binding>& defaults, bool keys) {
    BindTarget target;
    bindTargetByName(name, target);
    out << ".TP\n" << bold(name);
    if (target.key.size() == 1 && target.key[0] > ' ' && target.key[0] < 0x7f)
        out << " (" << bold(target.key) << ")";
    const std::string controls = controlsFor(defaults, name);
    out << "\n";
    if (!controls.empty())
        out << "default: " << roff(controls) << "\n";
    else
        out << (keys ? "by default only its own key, where the keyboard has one\n" : "no button by default\n");
}

// What a setting's value may be, as its paragraph's tag shows it after "key = ".
std::string valueHead(const Setting& setting) {
    if (std::holds_alternative<WholeField>(setting.field))
        return italic("N");
    if (std::holds_alternative<FlagField>(setting.field))
        return concat({bold("true"), "|", bold("false")});
    std::string head;
    for (std::string_view choice : setting.choices)
        head.append(head.empty() ? "" : "|").append(bold(choice));
    return head;
}

// Every section of the settings file and every key in it, in the file's order.
void settingsFile(std::ostream& out) {
    const DeviceSettings d = defaultSettings();
    std::string_view section;
    for (const Setting& setting : settingsTable()) {
        if (setting.section != section) {
            section = setting.section;
            out << ".SS [" << literal(section) << "]\n";
        }
        if (setting.key.empty()) {  // a section of bindings
            const bool keys = setting.known == keyNameKnown;
            out << ".PP\n" << roff(setting.help) << ".\n";
            if (!keys)
                out << "The buttons: " << roff(joined(knownButtonNames(), ", ")) << ".\n";
            out << (keys ? "The game keys, and the window's own keys, that a line may name:\n"
                         : "The game keys that a line may name:\n");
            const std::vector<Binding>& defaults = keys ? d.bindings.keys : d.bindings.buttons;
            for (std::string_view name : bindTargetNames()) {
                BindTarget target;
                bindTargetByName(name, target);
                if (keys || target.action == DeviceAction::None)
                    bindingEntry(out, name, defaults, keys);
            }
            continue;
        }
        out << ".TP\n" << bold(setting.key) << " = " << valueHead(setting) << "\n" << roff(setting.help) << ".\n";
        if (std::holds_alternative<WholeField>(setting.field))
            out << "From " << setting.low << " to " << setting.high << "; the";
        else
            out << "The";
        out << " default is " << bold(setting.byDefault) << ".\n";
        std::vector<std::string> flags;
        for (const SettingFlag& flag : setting.flags) {
            if (flag.alias)
                continue;
            std::string given = bold(flag.name);
            if (!flag.sets.empty())
                given.append(" (").append(literal(flag.sets)).append(")");
            else
                given.append(" ").append(italic(std::holds_alternative<WholeField>(setting.field) ? "N" : "value"));
            flags.push_back(given);
        }
        if (!flags.empty()) {
            out << "On the command line:";
            for (std::size_t i = 0; i < flags.size(); ++i)
                out << (i ? ", " : " ") << flags[i];
            out << ".\n";
        }
    }
}

std::string page(const std::string& templateText) {
    // First the option blocks, which the rest of the page goes without.
    MoreBlocks more;
    std::vector<std::string> lines;
    {
        std::istringstream in(templateText);
        std::string line, block, name;
        bool inBlock = false;
        while (std::getline(in, line)) {
            if (!inBlock && line.rfind(".\\\" more ", 0) == 0) {
                name = line.substr(9);
                if (more.count(name))
                    throw ToolError(concat({"two blocks for ", name}));
                inBlock = true;
                block.clear();
            } else if (inBlock && line == ".\\\" end") {
                more[name] = block;
                inBlock = false;
            } else if (inBlock) {
                block += line + "\n";
            } else {
                lines.push_back(line);
            }
        }
        if (inBlock)
            throw ToolError(concat({"the block for ", name, " has no end"}));
    }
    std::ostringstream out;
    std::set<std::string> said;
    for (const std::string& line : lines) {
        if (line == ".\\\" generated: options")
            entries(out, HelpPart::Options, more, said);
        else if (line == ".\\\" generated: settings")
            entries(out, HelpPart::Settings, more, said);
        else if (line == ".\\\" generated: closing")
            entries(out, HelpPart::Closing, more, said);
        else if (line == ".\\\" generated: file")
            settingsFile(out);
        else if (line.rfind(".\\\" generated:", 0) == 0)
            throw ToolError(concat({"nothing is generated as '", line, "'"}));
        else
            out << line << "\n";
    }
    for (const auto& [name, block] : more)
        if (!said.count(name))
            throw ToolError(concat({"a paragraph for ", name, ", which is no option listed by --help"}));
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: manpages TEMPLATE OUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw ToolError(std::string(argv[1]) + ": cannot be read");
        std::ostringstream text;
        text << in.rdbuf();
        const std::string result = page(text.str());
        const std::string temporary = std::string(argv[2]) + ".new";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << result;
        out.close();
        if (!out)
            throw ToolError(temporary + ": cannot be written");
        if (std::rename(temporary.c_str(), argv[2]) != 0)
            throw ToolError(std::string(argv[2]) + ": cannot be written");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "manpages: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
}
