// The headless device and the key-script language it reads.
#include "platform/headless.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace boppler {
namespace {

const std::map<std::string, std::string, std::less<>>& namedKeys() {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"left", std::string(kKeyLeft)}, {"right", std::string(kKeyRight)},
        {"up", std::string(kKeyUp)},     {"down", std::string(kKeyDown)},
        {"space", " "},                  {"enter", "\r"},
        {"esc", "\x1b"},                 {"backspace", "\b"},
        {"tab", "\t"},
    };
    return keys;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool parseSeconds(std::string_view text, double& seconds) {
    if (text.empty()) return false;
    std::size_t dots = 0;
    for (char c : text) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    if (dots > 1 || text == ".") return false;
    seconds = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(seconds);
}

}  // namespace

bool parseKeyScript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error) {
    keys.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        std::size_t gap = line.find_first_of(" \t");
        double seconds = 0;
        std::string_view name = gap == std::string_view::npos ? std::string_view() : trim(line.substr(gap));
        if (gap == std::string_view::npos || !parseSeconds(line.substr(0, gap), seconds) || name.empty()) {
            error = "line " + std::to_string(lineNumber) + ": expected 'SECONDS KEY', got '" + std::string(line) + "'";
            return false;
        }
        auto named = namedKeys().find(name);
        if (named != namedKeys().end()) {
            keys.push_back({seconds, named->second});
        } else if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
            keys.push_back({seconds, std::string(name)});
        } else {
            error = "line " + std::to_string(lineNumber) + ": unknown key '" + std::string(name) + "'";
            return false;
        }
    }
    return true;
}

std::string keyScriptName(std::string_view key) {
    for (const auto& [name, value] : namedKeys())
        if (value == key) return name;
    if (key.size() == 1 && key[0] > ' ' && key[0] < 127) return std::string(key);
    return "";
}

std::int64_t keyEntryTick(double seconds) {
    double ticks = seconds * static_cast<double>(kPitHz) / kPitPerTick;
    if (!(ticks < 1e15)) return static_cast<std::int64_t>(1e15);  // never, in practice
    return static_cast<std::int64_t>(std::ceil(ticks - 1e-4));
}

HeadlessDevice::HeadlessDevice(std::vector<ScriptKey> keys) {
    for (ScriptKey& k : keys) keys_.push_back({keyEntryTick(k.seconds), std::move(k.key)});
}

void HeadlessDevice::pollKeys(std::int64_t, std::vector<TimedKey>& out) {
    // The platform holds keys until their tick; hand the whole script over at once.
    for (; next_ < keys_.size(); ++next_) out.push_back(keys_[next_]);
}

}  // namespace boppler
