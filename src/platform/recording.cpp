// SPDX-License-Identifier: GPL-2.0-or-later
// The recording format: the key-script language, a recording's header, and its writer.
#include "platform/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <limits>
#include <map>

#include "platform/device.h"
#include "platform/numbertext.h"
#include "platform/plain_file.h"
#include "platform/sha256.h"

namespace boppler {

// --- The key-script language ------------------------------------------------------------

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
    return readDecimal(text, seconds);
}

// Calls `take(lineNumber, seconds, key)` for every key line of `text` and
// `comment(lineNumber, line)` for every comment line, in file order. Either may stop the
// reading by returning false, having said why in `error` (or not: too many lines).
template <typename Take, typename Comment>
bool eachScriptLine(std::string_view text, std::string& error, Take take, Comment comment) {
    error.clear();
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
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (!comment(lineNumber, line)) return false;
            continue;
        }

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
            if (error.empty()) error = "line " + std::to_string(lineNumber) + ": too many lines";
            return false;
        }
    }
    return true;
}

template <typename Take>
bool eachScriptKey(std::string_view text, std::string& error, Take take) {
    return eachScriptLine(text, error, take, [](std::uint64_t, std::string_view) { return true; });
}

// A script line's key in the compact form that a loaded script and a recording keep;
// false for a line number past what the form holds (the reader says "too many lines").
bool packKey(std::uint64_t line, double seconds, std::string_view key, PackedKey& k) {
    if (line > std::numeric_limits<std::uint32_t>::max()) return false;
    k.tick = keyEntryTick(seconds);
    k.line = static_cast<std::uint32_t>(line);
    k.size = static_cast<std::uint8_t>(key.size());
    std::memcpy(k.bytes, key.data(), key.size());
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
        PackedKey k;
        if (!packKey(line, seconds, key, k)) return false;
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

namespace {

// A key script or a recording read whole; `what` names it where a folder is given
// instead. Either may come down a pipe (a shell's <(...)), so anything but a folder is
// read to its end.
bool readScriptFile(const std::string& path, std::size_t limit, const char* what, std::string& text,
                    std::string& error) {
    int why = 0;
    const PlainFileRead read = readFileBounded(path, {.limit = limit, .pipesToo = true}, text, why);
    if (read == PlainFileRead::Whole) return true;
    text.clear();
    if (read == PlainFileRead::NotPlain)
        error = "'" + path + "' is a folder, not a " + what;
    else if (read == PlainFileRead::Cut)
        error = "'" + path + "' is larger than a " + what + " can be (" + std::to_string(limit >> 20) + " MiB)";
    else
        error = "cannot read '" + path + "': " + std::strerror(why);
    return false;
}

}  // namespace

bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error) {
    return readScriptFile(path, SIZE_MAX, "key script", text, error);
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

// --- Reading the recording's own words ---------------------------------------------------

namespace {

constexpr RunEnd kRunEnds[] = {RunEnd::Quit, RunEnd::Closed, RunEnd::Limit, RunEnd::Error};

bool isHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The names of the game's files: letters, digits, dots, dashes and underscores.
bool isFileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    return true;
}

bool parseWhole(std::string_view text, std::int64_t most, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= most;
}

// A number as the recorder writes one: finite, in a float's range when it is one.
bool parseNumber(std::string_view text, double& value) {
    if (text.empty() || text.size() > 40) return false;
    std::string s(text);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && !std::isspace(static_cast<unsigned char>(s[0]));
}

bool parseFloat(std::string_view text, float& value) {
    double v = 0;
    if (!parseNumber(text, v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
    value = static_cast<float>(v);
    return true;
}

// "X,Y"
bool parsePair(std::string_view text, float& x, float& y) {
    std::size_t comma = text.find(',');
    return comma != std::string_view::npos && parseFloat(text.substr(0, comma), x) &&
           parseFloat(text.substr(comma + 1), y);
}

// The "key=value" words of a line, each key once.
bool fields(std::string_view text, std::map<std::string, std::string, std::less<>>& out) {
    out.clear();
    while (!text.empty()) {
        std::size_t gap = text.find_first_of(" \t");
        std::string_view word = text.substr(0, gap);
        text = gap == std::string_view::npos ? std::string_view() : trim(text.substr(gap));
        std::size_t eq = word.find('=');
        if (eq == 0 || eq == std::string_view::npos) return false;
        if (!out.emplace(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1))).second) return false;
    }
    return true;
}

std::string_view field(const std::map<std::string, std::string, std::less<>>& f, std::string_view key) {
    auto it = f.find(key);
    return it == f.end() ? std::string_view() : std::string_view(it->second);
}

bool parseCheck(std::string_view text, Checkpoint& c) {
    std::map<std::string, std::string, std::less<>> f;
    if (!fields(text, f) || !parseWhole(field(f, "tick"), kLastRecordedTick, c.tick) ||
        !parseFloat(field(f, "stage"), c.stage) || !parseFloat(field(f, "score"), c.score) ||
        !parseFloat(field(f, "dots"), c.dots) || !parsePair(field(f, "player"), c.playerX, c.playerY) ||
        !parsePair(field(f, "chaser"), c.chaserX, c.chaserY) || !isHex(field(f, "state"), 16))
        return false;
    c.state = std::string(field(f, "state"));
    return true;
}

bool parseResult(std::string_view text, RunOutcome& r) {
    std::map<std::string, std::string, std::less<>> f;
    if (!fields(text, f) || !parseFloat(field(f, "stage"), r.stage) || !parseFloat(field(f, "score"), r.score) ||
        !parseFloat(field(f, "best"), r.best) || !parseWhole(field(f, "ticks"), kLastRecordedTick, r.ticks))
        return false;
    std::string_view speed = field(f, "speed-keys");
    if (speed != "yes" && speed != "no") return false;
    r.speedKeys = speed == "yes";
    std::int64_t heard = 0;
    if (!field(f, "heard").empty() && !parseWhole(field(f, "heard"), kLastRecordedTick, heard)) return false;
    r.heard = static_cast<std::uint64_t>(heard);
    for (RunEnd end : kRunEnds)
        if (field(f, "end") == runEndName(end)) {
            r.end = end;
            return true;
        }
    return false;
}

std::string floatText(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// The fewest digits that read back as the same double; whole numbers without an exponent.
std::string doubleText(double v) {
    char text[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

bool refuse(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

// One line of the recording's own words, read into `r`. `lineError` says what is wrong.
bool recordingLine(std::string_view line, Recording& r, std::string& lineError) {
    std::string_view rest = trim(line.substr(1));
    std::size_t gap = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, gap);
    std::string_view value = gap == std::string_view::npos ? std::string_view() : trim(rest.substr(gap));
    if (word == "rules") {
        std::int64_t rules = 0;
        if (!parseWhole(value, 1000000000, rules) || rules < 1)
            return refuse(lineError, "the rules version is no whole number from 1");
        if (r.rules && *r.rules != rules) return refuse(lineError, "a second, different rules version");
        r.rules = static_cast<int>(rules);
    } else if (word == "limit") {
        double seconds = 0;
        if (!parseNumber(value, seconds) || !(seconds >= 0 && seconds <= 1e9))
            return refuse(lineError, "the run limit is no number of seconds from 0 to 1e9");
        r.limit = std::string(value);
    } else if (word == "data") {
        std::size_t space = value.find(' ');
        DataDigest d{std::string(value.substr(0, space)),
                     space == std::string_view::npos ? "" : std::string(trim(value.substr(space)))};
        if (!isFileName(d.name) || !isHex(d.sha256, 64))
            return refuse(lineError, "a data line is 'NAME SHA256' (64 hex digits)");
        for (const DataDigest& seen : r.data) {
            if (seen.name != d.name) continue;
            if (seen.sha256 != d.sha256) return refuse(lineError, "a second, different digest of " + d.name);
            return true;
        }
        if (r.data.size() == kMostDataFiles)
            return refuse(lineError, "more data files than " + std::to_string(kMostDataFiles));
        r.data.push_back(d);
    } else if (word == "pack") {
        // A pack's name as a file name, at most 32 characters (maze/pack.h).
        if (!isFileName(value) || value.size() > 32) return refuse(lineError, "a pack line names one pack: '# pack NAME'");
        if (r.header.pack && *r.header.pack != value) return refuse(lineError, "a second, different pack");
    } else if (word == "data-set") {
        if (!isHex(value, 32) || (r.dataSet && *r.dataSet != value))
            return refuse(lineError, "a data-set line is one digest of 32 hex digits");
        r.dataSet = std::string(value);
    } else if (word == "check") {
        Checkpoint c;
        if (!parseCheck(value, c)) return refuse(lineError, "a checkpoint line that cannot be read");
        if (!r.checks.empty() && c.tick <= r.checks.back().tick)
            return refuse(lineError, "a checkpoint not after the one before it");
        r.checks.push_back(c);
    } else if (word == "result") {
        RunOutcome o;
        if (!parseResult(value, o)) return refuse(lineError, "a result line that cannot be read");
        if (r.result) return refuse(lineError, "a second result line");
        r.result = o;
    }
    return true;
}

}  // namespace

// --- The header ---------------------------------------------------------------------------

RecordingHeader readRecordingHeader(std::string_view text) {
    RecordingHeader h;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() != '#') continue;
        auto after = [&](std::string_view prefix) -> std::optional<std::string> {
            if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
            std::string_view rest = line.substr(prefix.size());
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
            return std::string(rest);
        };
        auto first = [&](std::string_view prefix, std::optional<std::string>& into) {
            if (into) return false;
            into = after(prefix);
            return into.has_value();
        };
        if (auto v = after("# boppler "); v && h.version.empty()) {
            std::size_t space = v->find(' ');
            h.version = v->substr(0, space);
        } else if (first("# rules ", h.rules) || first("# clock ", h.clock) || first("# limit ", h.limit) ||
                   first("# best score ", h.bestScore) || first("# result ", h.result) || first("# pack ", h.pack)) {
        }
    }
    return h;
}

bool laterVersion(const std::string& version) {
    auto parts = [](std::string_view v) {
        std::vector<long> out;
        while (!v.empty()) {
            long n = 0;
            std::size_t i = 0;
            for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min(n * 10 + (v[i] - '0'), 1000000000L);
            out.push_back(n);
            if (i >= v.size() || v[i] != '.') break;
            v.remove_prefix(i + 1);
        }
        return out;
    };
    std::vector<long> theirs = parts(version), ours = parts(BOPPLER_VERSION);
    std::size_t n = std::max(theirs.size(), ours.size());
    theirs.resize(n);
    ours.resize(n);
    return theirs > ours;
}

bool replayStart(const RecordingHeader& h, ReplayStart& start, std::string& error) {
    start = {};
    auto unreadable = [&](const char* line, const std::string& text, const char* why) {
        error = std::string("the line '# ") + line + " " + printableQuote(text) + "' " + why;
        return false;
    };
    if (h.rules) {
        std::int64_t rules = 0;
        if (!parseWhole(*h.rules, 1000000000, rules) || rules < 1)
            return unreadable("rules", *h.rules, "does not hold a whole number from 1");
        start.rules = static_cast<int>(rules);
    }
    if (h.clock) {
        char* end = nullptr;
        double clock = std::strtod(h.clock->c_str(), &end);
        if (h.clock->empty() || *end != '\0' || !std::isfinite(clock) || !(clock >= 0 && clock < 86400)) {
            error = "the clock line '# clock " + printableQuote(*h.clock) +
                    "' is not a time of day (at least 0 and below 86400 seconds)";
            return false;
        }
        start.clock = clock;
    }
    if (h.limit) {
        double seconds = 0;
        if (!parseNumber(*h.limit, seconds) || !(seconds >= 0 && seconds <= 1e9))
            return unreadable("limit", *h.limit, "does not hold a number of seconds from 0 to 1e9");
        start.limit = seconds;
    }
    if (h.bestScore) {
        char* end = nullptr;
        double score = std::strtod(h.bestScore->c_str(), &end);
        if (h.bestScore->empty() || *end != '\0' || !std::isfinite(score)) {
            error = "the line '# best score " + printableQuote(*h.bestScore) + "' does not hold a number";
            return false;
        }
        start.hiScoreText = hiScoreFileText(*h.bestScore);
    }
    if (h.result) {
        RunOutcome result;
        if (!parseResult(*h.result, result)) return unreadable("result", *h.result, "cannot be read");
        start.endTick = result.ticks;
        start.closed = result.end == RunEnd::Closed;
        start.heard = result.heard;
    }
    return true;
}

std::optional<double> ReplayStart::runLimit() const {
    if (limit) return limit;
    if (endTick) return static_cast<double>(*endTick + 1) * kPitPerTick / static_cast<double>(kPitHz);
    return std::nullopt;
}

std::optional<std::int64_t> ReplayStart::quitAtTick() const {
    if (closed && endTick) return endTick;
    return std::nullopt;
}

double timeOfDayNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
    frac -= std::floor(frac);
    return std::strtod(clockText(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + frac).c_str(), nullptr);
}

std::string clockText(double clock) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::min(clock, 86400 - 0.0001));
    return text;
}

std::string bestScoreLine(float score) {
    // Nine significant digits give back the very same single-precision number.
    char line[64];
    std::snprintf(line, sizeof line, "# best score %.9g", static_cast<double>(score));
    return line;
}

std::string hiScoreFileText(std::string_view recordedScore) { return std::string(recordedScore) + "\r\n"; }

// --- What a recording says about its run ------------------------------------------------

const char* runEndName(RunEnd end) {
    switch (end) {
    case RunEnd::Quit: return "quit";
    case RunEnd::Closed: return "closed";
    case RunEnd::Limit: return "limit";
    case RunEnd::Error: return "error";
    }
    return "error";
}

bool readRecording(std::string_view text, Recording& r, std::string& error) {
    r = Recording{};
    r.header = readRecordingHeader(text);
    r.keys.reserve(lineCountBound(text));
    std::size_t sameTick = 0;
    auto take = [&](std::uint64_t line, double seconds, std::string_view key) {
        PackedKey k;
        if (!packKey(line, seconds, key, k)) return false;
        if (!r.keys.empty() && k.tick < r.keys.back().tick) {
            error = "line " + std::to_string(line) +
                    ": a key earlier than the one before it (a recording keeps its keys in order)";
            return false;
        }
        sameTick = !r.keys.empty() && k.tick == r.keys.back().tick ? sameTick + 1 : 1;
        if (sameTick > kMostKeysInATick) {
            error = "line " + std::to_string(line) + ": more than " + std::to_string(kMostKeysInATick) +
                    " keys in one tick";
            return false;
        }
        r.keys.push_back(k);
        return true;
    };
    auto comment = [&](std::uint64_t line, std::string_view text) {
        std::string lineError;
        if (recordingLine(text, r, lineError)) return true;
        error = "line " + std::to_string(line) + ": " + lineError + ": '" + printableQuote(text) + "'";
        return false;
    };
    if (!eachScriptLine(text, error, take, comment)) {
        r = Recording{};
        return false;
    }
    if (!r.result) return true;
    const std::string end = " after the run's end (tick " + std::to_string(r.result->ticks) + ")";
    if (!r.keys.empty() && r.keys.back().tick > r.result->ticks) {
        error = "line " + std::to_string(r.keys.back().line) + ": a key" + end;
        return false;
    }
    if (!r.checks.empty() && r.checks.back().tick > r.result->ticks) {
        error = "a checkpoint at tick " + std::to_string(r.checks.back().tick) + end;
        return false;
    }
    return true;
}

bool readRecordingFile(const std::string& path, std::string& text, std::string& error) {
    error.clear();
    return readScriptFile(path, kLargestRecording, "recording", text, error);
}

std::string rulesLine(int rules) { return "# rules " + std::to_string(rules); }

std::string packLine(std::string_view pack) { return std::string("# pack ").append(pack); }

std::string limitLine(double seconds) { return "# limit " + doubleText(seconds); }

std::string dataLine(const DataDigest& d) { return "# data " + d.name + " " + d.sha256; }

std::string dataSetLine(const std::string& digest) { return "# data-set " + digest; }

std::string checkLine(const Checkpoint& c) {
    return "# check tick=" + std::to_string(c.tick) + " stage=" + floatText(c.stage) + " score=" + floatText(c.score) +
           " dots=" + floatText(c.dots) + " player=" + floatText(c.playerX) + "," + floatText(c.playerY) +
           " chaser=" + floatText(c.chaserX) + "," + floatText(c.chaserY) + " state=" + c.state;
}

std::string resultLine(const RunOutcome& r) {
    return "# result stage=" + floatText(r.stage) + " score=" + floatText(r.score) + " best=" + floatText(r.best) +
           " end=" + runEndName(r.end) + " ticks=" + std::to_string(r.ticks) +
           " speed-keys=" + (r.speedKeys ? "yes" : "no") + (r.heard ? " heard=" + std::to_string(r.heard) : "");
}

std::string dataSetDigest(std::vector<DataDigest> files) {
    std::sort(files.begin(), files.end(), [](const DataDigest& a, const DataDigest& b) { return a.name < b.name; });
    files.erase(std::unique(files.begin(), files.end(),
                            [](const DataDigest& a, const DataDigest& b) { return a.name == b.name; }),
                files.end());
    Sha256 hash;
    for (const DataDigest& f : files) hash.add(f.name + " " + f.sha256 + "\n");
    return hexDigest(hash.finish(), 16);
}

std::string secondsText(std::int64_t ticks) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ticks) * kPitPerTick / static_cast<double>(kPitHz));
    return text;
}

// --- Writing ------------------------------------------------------------------------------

bool OutputFile::open(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = errno;
    return fd_ >= 0;
}

void OutputFile::write(std::string_view bytes) {
    stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool OutputFile::finish() {
    if (fd_ < 0) return error_ == 0;
    sync();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
}

std::string OutputFile::reason() const { return std::strerror(error_); }

namespace {
constexpr std::size_t kOutputBuffer = 1 << 16;
}

int OutputFile::overflow(int c) {
    if (c != traits_type::eof()) buffer_ += static_cast<char>(c);
    if (buffer_.size() >= kOutputBuffer) sync();
    return error_ ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize OutputFile::xsputn(const char* s, std::streamsize n) {
    buffer_.append(s, static_cast<std::size_t>(n));
    if (buffer_.size() >= kOutputBuffer) sync();
    return error_ ? 0 : n;
}

int OutputFile::sync() {
    std::size_t done = 0;
    while (done < buffer_.size() && error_ == 0 && fd_ >= 0) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        else if (n == 0) error_ = ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return error_ ? -1 : 0;
}

bool RecordingWriter::open(const std::string& path, std::string& error) {
    if (file_.open(path)) file_.stream() << "# boppler " << BOPPLER_VERSION << " session\n" << std::flush;
    if (!file_.failed()) return true;
    error = "cannot write '" + path + "': " + file_.reason();
    return false;
}

void RecordingWriter::start(double clock) {
    if (!file_.isOpen()) return;
    file_.stream() << "# clock " << clockText(clock) << "\n"
                   << "# replay: boppler --replay THIS_FILE (with --data DIR if it was played with one)\n"
                   << std::flush;
}

bool RecordingWriter::finish(std::string& error) {
    if (file_.finish()) return true;
    error = "could not write the recording '" + file_.path() + "': " + file_.reason();
    return false;
}

void writeRecordedKey(std::ostream& out, std::int64_t tick, std::string_view key) {
    const std::string name = keyScriptName(key);
    if (name.empty()) return;
    out << keyLine(tick, name) << '\n' << std::flush;
}

std::string keyLine(std::int64_t tick, std::string_view name) {
    char when[32];
    std::snprintf(when, sizeof when, "%.6f", static_cast<double>(tick) * kPitPerTick / static_cast<double>(kPitHz));
    return std::string(when) + " " + std::string(name);
}

}  // namespace boppler
