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
#include <ctime>
#include <limits>
#include <map>

#include "platform/device.h"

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
        if (auto v = after("# boppler "); v && h.version.empty()) {
            std::size_t space = v->find(' ');
            h.version = v->substr(0, space);
        } else if (auto c = after("# clock "); c && !h.clock) {
            h.clock = c;
        } else if (auto b = after("# best score "); b && !h.bestScore) {
            h.bestScore = b;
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
    if (h.bestScore) {
        char* end = nullptr;
        double score = std::strtod(h.bestScore->c_str(), &end);
        if (h.bestScore->empty() || *end != '\0' || !std::isfinite(score)) {
            error = "the line '# best score " + printableQuote(*h.bestScore) + "' does not hold a number";
            return false;
        }
        start.hiScoreText = hiScoreFileText(*h.bestScore);
    }
    return true;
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
    char when[32];
    std::snprintf(when, sizeof when, "%.6f", static_cast<double>(tick) * kPitPerTick / static_cast<double>(kPitHz));
    out << when << ' ' << name << '\n' << std::flush;
}

}  // namespace boppler
