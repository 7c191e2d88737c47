// SPDX-License-Identifier: GPL-2.0-or-later
// The recording format in one place: the key-script language that --keys reads, the lines
// of a recording's header that --replay reads back, and the writer that --record uses.
//
// A key script is "SECONDS KEY" lines; a recording is a key script whose comment lines
// also say what the session started from and what it played:
//
//   # boppler VERSION session    the program that made it
//   # rules N                    the rules version it was played under
//   # clock SECONDS              the time of day it started at (the random seed)
//   # limit SECONDS              the run limit it played under, if it had one
//   # best score N               the high score file's number as the game read it
//   # data NAME SHA256           a data file the game read, and the digest of its bytes
//   # data-set DIGEST            one digest of all of them (a link carries this instead)
//   # check tick=T ...           a checkpoint: the tick and the game's state there
//   # result stage=S ...         how the run ended
//
// Every other comment line is left to people (docs/RECORDINGS.md has the whole format).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

// --- The key-script language ------------------------------------------------------------

// One line of a key script: at `seconds` after program start, `key` (as readKey gives it)
// enters the keyboard buffer.
struct ScriptKey {
    double seconds = 0;
    std::string key;
};

// A key of a loaded script in its compact form, 16 bytes: the tick it enters the buffer
// at, its place in the file, and its one or two bytes. A script of any size then takes a
// small multiple of its file's size in memory.
struct PackedKey {
    std::int64_t tick = 0;
    std::uint32_t line = 0;  // keys of one tick enter in file order
    char bytes[2] = {};
    std::uint8_t size = 0;

    std::string_view key() const { return {bytes, size}; }
};
static_assert(sizeof(PackedKey) == 16);

// A whole script, in the order its keys enter the buffer.
using KeyScript = std::vector<PackedKey>;

// Parses "SECONDS KEY" lines; blank lines and lines starting with '#' are skipped. Lines
// end in LF, CR LF or a lone CR. KEY is left, right, up, down, space, enter, esc,
// backspace, tab, or one printable character. Returns false with `error` naming the line
// (and quoting it, made printable and cut short) on a malformed line. `keys` keeps the
// file's order.
bool parseKeyScript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error);

// The same, straight into the compact form, sorted once into entry order (keys of one
// tick keep their order in the file).
bool loadKeyScript(std::string_view text, KeyScript& keys, std::string& error);

// Reads a key script file whole. A folder, or a file that cannot be read, is an error
// that says why.
bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error);

// A line of input as an error message may quote it: control characters and bytes beyond
// ASCII escaped (\t, \x1b), cut to `limit` characters with "..." after.
std::string printableQuote(std::string_view text, std::size_t limit = 80);

// The script name of a key as readKey gives it ("left", "space", "p"); empty when the key
// has no name in the script language.
std::string keyScriptName(std::string_view key);

// The tick at whose start a key scripted at `seconds` enters the buffer: the first tick
// boundary at or after it (a hair of tolerance absorbs decimal rounding in the script).
std::int64_t keyEntryTick(double seconds);

// --- The header ---------------------------------------------------------------------------

// What a recording's header says, as written (each line's first appearance).
struct RecordingHeader {
    std::string version;                   // "# boppler VERSION session"
    std::optional<std::string> rules;      // "# rules N"
    std::optional<std::string> clock;      // "# clock SECONDS"
    std::optional<std::string> limit;      // "# limit SECONDS"
    std::optional<std::string> bestScore;  // "# best score N"
    std::optional<std::string> pack;       // "# pack NAME": the stage pack it was played on
    std::optional<std::string> result;     // "# result ...", after the word
};

RecordingHeader readRecordingHeader(std::string_view text);

// True when `version` (dotted numbers) is later than this program's.
bool laterVersion(const std::string& version);

struct RunOutcome;

// The header as a replay uses it: the start clock as a time of day, the high score file's
// text, and where the recorded run ended. False, with `error` quoting the line, when one
// of them cannot be read: a clock that is no time of day (at least 0 and below 86400), a
// best score that is no number, and so on.
struct ReplayStart {
    std::optional<int> rules;
    std::optional<double> clock;
    std::optional<double> limit;  // seconds
    std::optional<std::string> hiScoreText;
    std::optional<std::int64_t> endTick;
    bool closed = false;      // the session ended on the close button or a signal
    std::uint64_t heard = 0;  // at that ask, when the recording says

    // Where a replay of the run stops: at the run's own limit, else one tick after its end
    // (where it ends by itself); nothing when the recording does not say.
    std::optional<double> runLimit() const;
    // A closed session's replay is asked to stop where the session heard it: at that tick,
    // and at that very ask when the recording says (`heard`).
    std::optional<std::int64_t> quitAtTick() const;
};
bool replayStart(const RecordingHeader& header, ReplayStart& start, std::string& error);

// The time of day now in seconds, rounded as a recording's header keeps it, so that the
// start clock of a session and of its replay are the same number.
double timeOfDayNow();

// The time of day as a recording's header writes it; a leap second is folded into the
// day's last moment, which is still a time of day.
std::string clockText(double clock);

// The best score line a recording keeps ("# best score 1234") for the number the game
// read from its high score file at start.
std::string bestScoreLine(float score);
// The file text a replay hands the game for a recorded best score ("1234").
std::string hiScoreFileText(std::string_view recordedScore);

// --- What a recording says about its run ------------------------------------------------

// "# data NAME SHA256": a data file as the run read it.
struct DataDigest {
    std::string name;
    std::string sha256;  // 64 lower-case hex digits
    bool operator==(const DataDigest&) const = default;
};

// "# check ...": where the run was at one of its checkpoints. The readable fields say what
// drifted; `state` (16 hex digits) is the digest of the whole game state.
struct Checkpoint {
    std::int64_t tick = 0;
    float stage = 0, score = 0, dots = 0;
    float playerX = 0, playerY = 0, chaserX = 0, chaserY = 0;
    std::string state;
    bool operator==(const Checkpoint&) const = default;
};

// How a run ended: the quit key, the device's quit request (the close button, a signal),
// the run limit, or a fatal report.
enum class RunEnd { Quit, Closed, Limit, Error };
const char* runEndName(RunEnd end);

// "# result ...": the run's end.
struct RunOutcome {
    float stage = 0, score = 0, best = 0;
    RunEnd end = RunEnd::Quit;
    std::int64_t ticks = 0;
    bool speedKeys = false;  // "-" or "+" changed the speed in play
    std::uint64_t heard = 0;  // Closed: the ask of the platform that heard it (Platform::quitAsks)
    bool operator==(const RunOutcome&) const = default;
};

// A whole recording as --verify, --watch and --link read it.
struct Recording {
    RecordingHeader header;
    std::optional<int> rules;
    std::optional<std::string> limit;     // seconds, as written
    std::vector<DataDigest> data;         // in the order the run first read them
    std::optional<std::string> dataSet;   // 32 hex digits
    KeyScript keys;
    std::vector<Checkpoint> checks;
    std::optional<RunOutcome> result;
};

// The largest tick a recording may name: some 1,700 years of game time, so that every sum
// of ticks and PIT units stays far inside 64 bits.
inline constexpr std::int64_t kLastRecordedTick = 1'000'000'000'000;

// Reads a whole recording. Unlike a key script for --keys, its lines are held to what the
// recorder writes: keys and checkpoints in the order of their ticks (at most
// kMostKeysInATick keys to a tick), and every line of the recording's own words
// ("# rules", "# data", "# check", ...) well formed. False with `error` naming the first
// line that is not.
bool readRecording(std::string_view text, Recording& recording, std::string& error);

// The largest recording --verify, --watch and --link take in: a day's run is well under
// half of it.
inline constexpr std::size_t kLargestRecording = 64u << 20;
// The most keys a recording may have enter in one tick: far more than a keyboard types in
// a stall, far fewer than a burst that only a hostile file holds.
inline constexpr std::size_t kMostKeysInATick = 1000;
// The most data files a recording may name: the game reads 46.
inline constexpr std::size_t kMostDataFiles = 256;

// Reads a recording's file whole; a folder, a file that cannot be read, or one larger
// than kLargestRecording is an error that says why.
bool readRecordingFile(const std::string& path, std::string& text, std::string& error);

// The lines, as the recorder writes them (no line end).
std::string rulesLine(int rules);
std::string packLine(std::string_view pack);
std::string limitLine(double seconds);
std::string dataLine(const DataDigest& digest);
std::string dataSetLine(const std::string& digest);
std::string checkLine(const Checkpoint& check);
std::string resultLine(const RunOutcome& result);

// The digest of a whole data set: SHA-256 over its "NAME SHA256\n" lines sorted by name,
// the first 16 bytes in hex. Each name counts once.
std::string dataSetDigest(std::vector<DataDigest> files);

// Game time as a message gives it: "83.2 s".
std::string secondsText(std::int64_t ticks);

// --- Writing ------------------------------------------------------------------------------

// A file the run writes as it goes: the recording, and the runner's reports. It is opened
// before the game starts, so that a path that cannot be written fails at once rather than
// after a game was played; the first failure is kept, with its reason, for the message.
class OutputFile : public std::streambuf {
public:
    OutputFile() : stream_(this) {}
    ~OutputFile() override { finish(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path);  // false: reason() says why
    bool isOpen() const { return fd_ >= 0; }
    std::ostream& stream() { return stream_; }
    void write(std::string_view bytes);
    // Writes out what is buffered and closes the file; false if anything was lost.
    bool finish();
    bool failed() const { return error_ != 0; }
    std::string reason() const;
    const std::string& path() const { return path_; }

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::ostream stream_;
    std::string path_;
    std::string buffer_;
    int fd_ = -1;
    int error_ = 0;
};

// --record FILE: the keys of a session as a key script, with a header naming the version,
// the clock the session started at and (once the game has read it) the best score it
// started with, which --replay reads back.
class RecordingWriter {
public:
    // Opens the file and writes the first header line through to it, so that a file that
    // takes nothing (a full disk, /dev/full) fails here, before the session.
    bool open(const std::string& path, std::string& error);
    // The rest of the header, once the session's clock is known.
    void start(double clock);
    std::ostream* stream() { return file_.isOpen() ? &file_.stream() : nullptr; }
    // False, with the reason, if any of the recording was lost.
    bool finish(std::string& error);

private:
    OutputFile file_;
};

// One key-script line for a key that entered the buffer at the start of `tick`; keys with
// no name in the script language are left out.
void writeRecordedKey(std::ostream& out, std::int64_t tick, std::string_view key);
// The line itself (no line end) for the key of script name `name`.
std::string keyLine(std::int64_t tick, std::string_view name);

}  // namespace boppler
