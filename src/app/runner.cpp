// Runs one whole program and turns what it left behind into the runner's reports.
#include "app/runner.h"

#include <charconv>
#include <memory>
#include <cstdio>
#include <sstream>

#include "game/game.h"

namespace boppler {

RunResult runGame(Device& device, const RunOptions& options) {
    PlatformOptions po;
    po.directory = options.dataDir;
    po.readOnlyDirectories = options.readOnlyData;
    po.createDirectory = options.createDataDir;
    po.startClock = options.clock;
    po.maxSeconds = options.maxSeconds;
    po.stderrStream = options.errorStream;
    Platform platform(device, po);
    platform.setKeyRecorder(options.recordStream);
    auto game = std::make_unique<Game>(platform);
    if (options.onGameCreated) options.onGameCreated(*game);

    RunResult result;
    try {
        runProgram(*game);
    } catch (const ProgramEnd& end) {
        result.status = end.status;
        result.kind = end.kind;
    }
    result.state = game->st;
    result.screen = platform.screen();
    result.tones = platform.toneLog();
    result.hiScoreWrites = game->hiScoreWrites;
    result.clock = platform.lastClockReading();
    return result;
}

RunResult runHeadless(const RunOptions& options) {
    HeadlessDevice device(options.keys);
    return runGame(device, options);
}

namespace {

template <typename T>
std::string shortest(T v) {
    if (v != v) return "null";  // JSON has no NaN
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (s == "inf" || s == "-inf") return s[0] == '-' ? "-3.4028235e+38" : "3.4028235e+38";
    return s;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonValue(float v) { return shortest(v); }
std::string jsonValue(double v) { return shortest(v); }
std::string jsonValue(const std::string& v) { return jsonString(v); }

const char* exitName(ExitKind kind) {
    switch (kind) {
    case ExitKind::Quit: return "quit";
    case ExitKind::Limit: return "limit";
    case ExitKind::Error: return "error";
    }
    return "error";
}

}  // namespace

std::string stateJson(const RunResult& result) {
    std::ostringstream out;
    out << "{\n";
#define BOPPLER_DUMP_FIELD(name) out << "  \"" #name "\": " << jsonValue(result.state.name) << ",\n";
    BOPPLER_GAME_STATE_FIELDS(BOPPLER_DUMP_FIELD)
#undef BOPPLER_DUMP_FIELD
    out << "  \"exit\": \"" << exitName(result.kind) << "\",\n";
    out << "  \"clock\": " << shortest(result.clock) << ",\n";
    out << "  \"hiScoreWrites\": " << result.hiScoreWrites << "\n";
    out << "}\n";
    return out.str();
}

std::string toneLogText(const std::vector<ToneRecord>& tones) {
    std::string out;
    char line[96];
    for (const ToneRecord& t : tones) {
        std::snprintf(line, sizeof line, "%.4f\t%d\t%.4f\n", static_cast<double>(t.start) / kPitHz, t.hertz,
                      static_cast<double>(t.duration) / kPitHz);
        out += line;
    }
    return out;
}

}  // namespace boppler
