// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device and the key-script language it reads.
#include "platform/headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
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
#if defined(__EMSCRIPTEN__)
    // The browser build's C++ library has no floating-point from_chars; for digits and one
    // dot, as checked above, strtod reads the same correctly rounded number.
    seconds = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(seconds);
#else
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(seconds);
#endif
}

// Calls `take(lineNumber, seconds, key)` for every key line of `text`, in file order.
template <typename Take>
bool eachScriptKey(std::string_view text, std::string& error, Take take) {
    std::uint64_t lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view raw = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            std::size_t next = end + 1;
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
            text.remove_prefix(next);
        }
        ++lineNumber;
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;

        std::size_t gap = line.find_first_of(" \t");
        double seconds = 0;
        std::string_view name = gap == std::string_view::npos ? std::string_view() : trim(line.substr(gap));
        if (gap == std::string_view::npos || !parseSeconds(line.substr(0, gap), seconds) || name.empty()) {
            error = "line " + std::to_string(lineNumber) + ": expected 'SECONDS KEY', got '" + printableQuote(line) + "'";
            return false;
        }
        std::string_view key;
        auto named = namedKeys().find(name);
        if (named != namedKeys().end()) {
            key = named->second;
        } else if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
            key = name;
        } else {
            error = "line " + std::to_string(lineNumber) + ": unknown key '" + printableQuote(name) + "'";
            return false;
        }
        if (!take(lineNumber, seconds, key)) {
            error = "line " + std::to_string(lineNumber) + ": too many lines";
            return false;
        }
    }
    return true;
}

// An upper bound on the number of lines, to size the script once.
std::size_t lineCountBound(std::string_view text) {
    auto lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    auto cr = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return std::max(lf, cr) + 1;
}

}  // namespace

std::string printableQuote(std::string_view text, std::size_t limit) {
    std::string out;
    for (unsigned char c : text) {
        std::string piece;
        if (c == '\t') piece = "\\t";
        else if (c == '\r') piece = "\\r";
        else if (c == '\n') piece = "\\n";
        else if (c == '\\') piece = "\\\\";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            piece = hex;
        } else {
            piece = std::string(1, static_cast<char>(c));
        }
        if (out.size() + piece.size() > limit) return out + "...";
        out += piece;
    }
    return out;
}

bool parseKeyScript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error) {
    keys.clear();
    return eachScriptKey(text, error, [&](std::uint64_t, double seconds, std::string_view key) {
        keys.push_back({seconds, std::string(key)});
        return true;
    });
}

bool loadKeyScript(std::string_view text, KeyScript& keys, std::string& error) {
    keys.clear();
    keys.reserve(lineCountBound(text));
    bool inOrder = true;
    bool ok = eachScriptKey(text, error, [&](std::uint64_t line, double seconds, std::string_view key) {
        if (line > std::numeric_limits<std::uint32_t>::max()) return false;
        PackedKey k;
        k.tick = keyEntryTick(seconds);
        k.line = static_cast<std::uint32_t>(line);
        k.size = static_cast<std::uint8_t>(key.size());
        std::memcpy(k.bytes, key.data(), key.size());
        inOrder = inOrder && (keys.empty() || keys.back().tick <= k.tick);
        keys.push_back(k);
        return true;
    });
    if (!ok) {
        keys.clear();
        return false;
    }
    // Sorting by tick and then line is a stable sort that needs no second copy of the
    // script; a recording is in order already and is not sorted at all.
    if (!inOrder)
        std::sort(keys.begin(), keys.end(), [](const PackedKey& a, const PackedKey& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.line < b.line;
        });
    return true;
}

bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "'" + path + "' is a folder, not a key script";
        return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            ::close(fd);
            text.clear();
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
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
    keys_.reserve(keys.size());
    std::uint32_t line = 0;
    for (const ScriptKey& k : keys) {
        PackedKey p;
        p.tick = keyEntryTick(k.seconds);
        p.line = line++;
        p.size = static_cast<std::uint8_t>(std::min<std::size_t>(k.key.size(), sizeof p.bytes));
        std::memcpy(p.bytes, k.key.data(), p.size);
        keys_.push_back(p);
    }
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const PackedKey& a, const PackedKey& b) { return a.tick < b.tick; });
}

HeadlessDevice::HeadlessDevice(KeyScript keys) : keys_(std::move(keys)) {}

void HeadlessDevice::pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) {
    // Only the keys that are due: the platform then never holds more than a few.
    for (; next_ < keys_.size() && keys_[next_].tick <= nowTick; ++next_)
        out.push_back({keys_[next_].tick, std::string(keys_[next_].key())});
}

}  // namespace boppler
