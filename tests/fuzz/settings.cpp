// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file over arbitrary bytes, read as the game reads it (from a file, 1 MiB at
// most). Whatever it holds, every setting ends inside its range or among its choices, every
// binding names a key or button there is, the warnings come in the order of their lines and
// stay few; and the file as the game first writes it reads back without one warning.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/settings.h"
#include "fuzz_support.h"

using namespace boppler;

namespace {

void checkTheDefaultFile() {
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    parseSettings(defaultSettingsText(), "boppler.conf", s, warnings);
    if (!warnings.empty()) fuzz::broken("the file as first written does not read back without a warning");
}

void checkValues(DeviceSettings& s) {
    for (const Setting& setting : settingsTable()) {
        if (const auto* whole = std::get_if<WholeField>(&setting.field)) {
            const int v = (*whole)(s);
            if (v < setting.low || v > setting.high) fuzz::broken("a whole number outside its range");
        } else if (const auto* choice = std::get_if<ChoiceField>(&setting.field)) {
            bool listed = false;
            for (std::string_view c : setting.choices) listed = listed || c == (*choice)(s);
            if (!listed) fuzz::broken("a choice that is not one of its choices");
        } else if (const auto* bindings = std::get_if<BindingsField>(&setting.field)) {
            for (const Binding& b : (*bindings)(s))
                if (!setting.known(b.control)) fuzz::broken("a binding to a control nobody has");
        }
    }
}

// "FILE:LINE: ..." with the lines rising, then at most one count of the rest.
void checkWarnings(const std::vector<std::string>& warnings, const std::string& path) {
    if (warnings.size() > 22) fuzz::broken("more warnings than the twenty listed, a count and a cut");
    long last = 0;
    for (const std::string& w : warnings) {
        if (w.rfind(path + ":", 0) != 0) fuzz::broken("a warning that does not name the file");
        const char* digits = w.c_str() + path.size() + 1;
        if (*digits < '0' || *digits > '9') continue;  // the count, or the cut
        const long line = std::strtol(digits, nullptr, 10);
        if (line < last) fuzz::broken("warnings out of the order of their lines");
        last = line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool checked = (checkTheDefaultFile(), true);
    (void)checked;
    const std::string path = fuzz::scratch().path() + "/boppler.conf";
    fuzz::writeBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    DeviceSettings s = defaultSettings();
    std::vector<std::string> warnings;
    bool missing = false;
    std::string error;
    if (!loadSettings(path, s, warnings, missing, error) || missing) fuzz::broken("a plain file was not read");
    checkValues(s);
    checkWarnings(warnings, path);
    return 0;
}
