// SPDX-License-Identifier: GPL-2.0-or-later
// Platform services: the screen, keyboard, clock, random numbers, speaker and files, as the
// game sees them, and the way a fatal failure ends the program.
//
// Everything here runs on a virtual clock (device.h) that moves only when the game waits:
// a frame wait that reads the same timer tick twice in a row, a key poll that finds nothing
// twice in a row, or a tone that must wait for the sound before it. The device decides how
// long such a wait really takes: no time at all headless, real time on a desktop.
//
// The program ends by throwing ProgramEnd out of the service that ended it, so that a test
// can run many games in one process and the runner can write its reports afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/plain_file.h"
#include "platform/sha256.h"
#include "platform/waitrule.h"

namespace boppler {

constexpr int kTextColumns = 40;
constexpr int kTextRows = 25;
constexpr int kKeyBufferSize = 15;
constexpr int kBackgroundQueueLimit = 38;

using Colour = std::uint8_t;

// A rectangular picture, colour numbers row by row from the top.
struct SpriteImage {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
};

enum class ImageAction { Copy, Xor, Or };

enum class FreeSpaceKind { Memory, Stack, Array };

enum class ExitKind { Quit, Limit, Error };

// Unwinds the program when it ends: `endProgram`, the run limit, or after a fatal report.
struct ProgramEnd {
    int status = 0;
    ExitKind kind = ExitKind::Quit;
};

// The messages of the fatal report.
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInputPastEnd = "Input past end of file";
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";

// One sound as it was started, for the tone log.
struct ToneRecord {
    std::int64_t start = 0;     // PIT units since program start
    int hertz = 0;
    std::int64_t duration = 0;  // PIT units of sound
};

// Reads numbers from text exactly as the file service does; shared with the data checker.
// The text is either whole in memory or pulled from a file in pieces; either way a field
// is taken as it passes, so however long a file or a field is, the reader holds one piece
// and a bounded part of one number.
class NumberReader {
public:
    // Puts up to `room` more bytes of the text into `buffer`: their count, 0 at the end of
    // the text, or below 0 for a read error (with errno set).
    using Refill = std::function<std::ptrdiff_t(char* buffer, std::size_t room)>;

    explicit NumberReader(std::string_view text) : data_(text.data()), size_(text.size()) {}
    explicit NumberReader(Refill refill);
    // False at the end of the text: "Input past end of file".
    bool next(float& value);
    bool atEnd();
    // The errno of a failed refill (the text then ended there), 0 when none failed.
    int error() const { return error_; }

private:
    static constexpr std::size_t kPiece = 65536;

    struct Field {
        enum class Part { Start, Whole, Fraction, ExponentStart, ExponentSign, Exponent, Done };
        Part part = Part::Start;
        bool negative = false;
        bool anyDigit = false;
        std::string digits;    // significant digits, no leading zeros
        long long scale = 0;   // the number is digits x 10^(scale + exponent)
        bool inexact = false;  // a non-zero digit beyond the kept ones
        bool exponentNegative = false;
        bool exponentDigits = false;
        long long exponent = 0;
        void add(char c);
        float value() const;
    };

    bool more();  // a byte at pos_, refilling when the piece is used up

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    Refill refill_;
    std::unique_ptr<char[]> buffer_;
    bool ended_ = false;
    int error_ = 0;
};

struct PlatformOptions {
    std::string directory;                // searched first, and where files are written; empty: the current one
    std::vector<std::string> readOnlyDirectories;  // searched after `directory`, in order, never written
    bool createDirectory = false;         // make `directory` (and its parents) at the first write
    double startClock = 43200.0;          // time of day at program start, in seconds
    std::optional<double> maxSeconds;     // run limit in virtual seconds since start
    std::ostream* stderrStream = nullptr; // where the fatal report is echoed (null: none)
    // How long a save waits for another program's lock on the high score file before it
    // goes ahead without it (lockFile).
    std::chrono::milliseconds lockWait{5000};

    // Every sound as it starts, kept for toneLog() and/or handed on (the tone log file).
    // Neither by default: a long run's tones would pile up in memory.
    bool keepTones = false;
    std::function<void(const ToneRecord&)> onTone;

    // Files the game finds here are read from memory instead of the folder. With
    // `filesInMemory` (a replay), what the game writes stays here too and the folder is
    // never written.
    std::map<std::string, std::string, std::less<>> memoryFiles;
    bool filesInMemory = false;
    // Every number the game reads, with its file's name (a recording notes the best score).
    std::function<void(std::string_view name, float value)> onNumberRead;
    // Every file the game reads, once it is closed (or has ended in a fatal report), with
    // the SHA-256 of all its bytes, read or not: a recording notes the data it was played
    // on. Unset, no file is hashed.
    std::function<void(std::string_view name, const Sha256Digest& digest)> onFileRead;
    // Called whenever the game waits, just before the clock moves on from `now` (PIT units
    // since start): everything since the wait before happened at `now`. The runner's
    // checkpoints and events are taken here, at the same places on every device.
    std::function<void(std::int64_t now)> onWait;
};

class Platform {
public:
    Platform(Device& device, PlatformOptions options);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // --- Screen -----------------------------------------------------------------------
    void setScreenMode(int mode);
    void setPaletteEntry(int n, int red, int green, int blue);
    void clearScreen();
    void setPixel(double x, double y, double colour);
    void drawBox(double x1, double y1, double x2, double y2, double colour);
    void fillBox(double x1, double y1, double x2, double y2, double colour);
    SpriteImage captureImage(double x1, double y1, double x2, double y2);
    void placeImage(const SpriteImage& image, double x, double y, ImageAction action);
    void setTextColour(double colour);
    void moveCursor(double row, double column);
    void printText(std::string_view text, bool endLine);
    void printUsing(std::string_view picture, double value, bool endLine);

    // --- Keyboard, clock, random --------------------------------------------------------
    std::string readKey();
    double clockSeconds();
    float randomUnit();
    void seedRandom(double seed);

    // --- Sound ----------------------------------------------------------------------------
    void tone(double hertz, double ticks);
    void playTune(std::string_view music);

    // --- Files ------------------------------------------------------------------------------
    void openForInput(const std::string& name);
    void openForOutput(const std::string& name);
    float readNumber();
    void writeNumber(float value);
    void closeFile();
    long long freeSpace(FreeSpaceKind kind);  // the device's figure, 0 to 655,360
    // Programs that share a folder take turns at replacing `name`: an exclusive lock on a
    // lock file beside the file that a write of `name` replaces, held until unlockFile or
    // a fatal report. Where no lock can be had (a folder without write permission), there
    // is none, and the write that follows succeeds or fails on its own. Another program's
    // lock is waited for at most `lockWait`, the player told (stderr and the device), and
    // less when a quit signal or request comes; then there is no lock either. From here
    // to unlockFile no quit signal ends the process (setSaving).
    void lockFile(const std::string& name);
    void unlockFile();
    // The first number of the file that a write of `name` would replace, as it stands now;
    // nothing when that is no plain file or holds no number. Never a fatal report.
    std::optional<float> numberOnFile(const std::string& name);

    // --- Ending -------------------------------------------------------------------------------
    [[noreturn]] void endProgram();
    // The fatal report: message and place on screen and stderr, one key awaited, status 1.
    [[noreturn]] void fatal(std::string_view message, std::string_view where);

    // Called when the device asks the program to stop (window closed, a signal). The game
    // installs a handler that saves the high score; it must end the program.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }

    // Every key that enters the keyboard buffer is written here as a key-script line.
    void setKeyRecorder(std::ostream* out) { recorder_ = out; }

    // --- For the runner and tests ------------------------------------------------------
    const ScreenBuffer& screen() const { return screen_; }
    int screenMode() const { return mode_; }
    const std::vector<ToneRecord>& toneLog() const { return toneLog_; }  // with keepTones
    const std::string& fatalMessage() const { return fatalMessage_; }    // empty: none
    std::int64_t now() const { return now_; }               // PIT units since start
    double lastClockReading() const { return lastReading_; }
    int textRow() const { return cursorRow_; }
    int textColumn() const { return cursorColumn_; }
    int textColour() const { return textColour_; }
    bool backgroundSound() const { return background_; }
    std::uint32_t randomState() const { return randomState_; }  // a checkpoint's digest holds it
    // True once the device's quit request (the close button, a signal) has been heard.
    bool quitRequestHeard() const { return quitting_; }
    // How many times the device has been asked whether the program should stop: the same
    // in a replay, so a replay can be told to stop at the very ask the session stopped at.
    std::uint64_t quitAsks() const { return quitAsks_; }

private:
    // Time
    std::int64_t currentTick() const { return now_ / kPitPerTick; }
    double readingAt(std::int64_t tick) const;
    void advanceTo(std::int64_t target);
    void activity() { waitRule_.activity(); }
    void deliverKeys();
    void checkQuitRequest();

    // Screen
    void plot(int x, int y, int colour);
    void touch() { ++screen_.version; }
    void loadDefaultPalette();
    void putGlyph(unsigned char ch);
    void newLine();
    void scrollText();

    // Sound
    void queueSound(int hertz, std::int64_t duration);
    void queueRest(std::int64_t duration);
    void waitForQueueRoom();

    // Files
    [[noreturn]] void fileFatal(std::string_view message, std::string_view operation);
    void finishFileDigest();  // hands onFileRead the digest of the input file, if hashed
    std::string pathForInput(const std::string& name);   // the folder that holds it, notes where
    std::string pathForOutput(const std::string& name);  // makes the folder when asked to
    bool awaitLock(int fd, const std::string& lockName);

    Device& device_;
    PlatformOptions options_;
    ScreenBuffer screen_;
    int mode_ = 0;
    int textColour_ = 15;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;

    std::int64_t now_ = 0;
    WaitRule waitRule_;
    double lastReading_ = 0.0;

    std::deque<std::string> buffer_;
    std::deque<TimedKey> pending_;
    std::vector<TimedKey> arrivals_;
    std::ostream* recorder_ = nullptr;
    std::function<void()> quitHandler_;
    bool quitting_ = false;
    std::uint64_t quitAsks_ = 0;

    std::uint32_t randomState_ = 0;

    bool background_ = false;
    std::int64_t soundEnd_ = 0;
    std::deque<std::int64_t> queuedEnds_;  // end times of background sounds not yet over
    std::vector<ToneRecord> toneLog_;

    enum class FileMode { Closed, Input, Output };
    FileMode fileMode_ = FileMode::Closed;
    std::string fileName_;
    std::string fileData_;
    NumberReader reader_{""};
    int inputFd_ = -1;
    std::optional<Sha256> fileHash_;  // of the input file, with onFileRead
    std::string outputPath_;  // the file that closing the output replaces
    std::string tempName_;
    int tempFd_ = -1;
    std::string fileNote_;   // where the input file was looked for or found
    std::string fatalNote_;  // the same, for the stderr line of a file's fatal report
    int lockFd_ = -1;
    bool saving_ = false;  // between lockFile and unlockFile
    bool inFatal_ = false;
    std::string fatalMessage_;
};

// `numberText`: a number as decimal text with a sign place in front (" 150", "-1", " .5",
// " 1.234568E+07").
std::string numberText(float value);

// The text of `printUsing` for one numeric field picture such as "###,###".
std::string formatUsing(std::string_view picture, double value);

// The data folder as a message names it: absolute where it can be ("" is the current one).
std::string dataFolderName(const std::string& directory);

// Only a to z change, to A to Z.
std::string toUpper(std::string_view text);

// Nearest whole number, halves to the even neighbour.
long long roundHalfEven(double v);

// A file number as a colour: the low 8 bits of the rounded number (0 for NaN or infinity).
Colour colourOf(double v);

// The standard VGA palette of the 256-colour mode, 6-bit channels: kDefaultPalette.rgb[n].
struct PaletteTable {
    std::uint8_t rgb[256][3] = {};
};
extern const PaletteTable kDefaultPalette;

// --- Where the game's files live --------------------------------------------------------
// The game's own files sit in a read-only installed folder; the player's folder lies over
// it: a file there (a modded stage, a picture) is read in place of the installed one, and
// everything the game writes goes there. `--data DIR` or $BOPPLER_DATA name one folder
// that is both read and written instead.

// Looks a variable up as std::getenv does; tests pass a table of their own.
using Environment = std::function<const char*(const char*)>;
const char* processEnvironment(const char* name);

struct DataFolders {
    std::string player;                  // searched first; every write goes here
    std::vector<std::string> installed;  // searched after it, never written
    bool single = false;                 // one folder named by --data or $BOPPLER_DATA
};

// `dataOption`: the value of --data (empty: not given). `program`: the program's own file.
// Whether `program` runs from a build tree, which reads the repository's data/ (the fatal
// report's hint then names tools/play.sh).
bool inBuildTree(const std::string& program);

// `installedFromProgram`: where the installed folder is, relative to the program's folder.
DataFolders findDataFolders(const std::string& dataOption, const std::string& program,
                            const std::string& installedFromProgram, const Environment& env);

// $XDG_DATA_HOME/boppler, or ~/.local/share/boppler.
std::string playerDataFolder(const Environment& env);

// The home folder: $HOME, or the password database's entry when it is unset.
std::string homeFolder(const Environment& env);

// The running program's own file (/proc/self/exe), empty when it cannot be told.
std::string runningProgram();

// The first run: the player's folder gets the installed high score file, so that the best
// score has one obvious place. Empty, or a warning for stderr when it cannot be made.
std::string seedPlayerFolder(const DataFolders& folders);

// Why no save of `name` in `folder` could succeed, found before play so that the player is
// told at once rather than at the first save: the folder concerned and the system's words
// for the reason, where the file a save replaces (a link followed) lies in a folder that is
// not there or cannot be made (`folderMadeWhenNeeded`: the player's own folder, made at the
// first save), is no folder, may not be written, or is itself read-only. Empty when a save
// could go ahead.
std::string whyNoSave(const std::string& folder, const std::string& name, bool folderMadeWhenNeeded);

// The pictures folder as the desktop names it: XDG_PICTURES_DIR in user-dirs.dirs, else in
// the environment, as xdg-user-dir reads them. Empty when neither sets it, or when it is set
// to the home folder itself, which is how a folder is switched off there. A user-dirs.dirs
// that is no plain file of at most 64 KiB (a FIFO, a device) says nothing.
std::string picturesFolder(const Environment& env);

// Where F12 pictures go, best first: the pictures folder's boppler/, ~/Pictures/boppler
// when ~/Pictures exists, and last the player's data folder.
std::vector<std::string> screenshotFolders(const Environment& env, const std::string& dataFolder);

// The text of `boppler --where`.
std::string whereText(const DataFolders& folders, const std::vector<std::string>& screenshots);

}  // namespace boppler
