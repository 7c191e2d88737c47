// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: a scratch data folder holding a complete, plain data set,
// into which each input is written as one file, and a game on the headless device that
// reads from it. A fatal report waits for a key that never comes; the run limit ends that
// wait, so every input ends as a ProgramEnd or a normal return.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "game/game.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler::fuzz {

// Stops the fuzzer with a message: the harness found a broken promise, not a crash.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::abort();
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) broken("cannot write the scratch folder");
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) broken("cannot write the scratch folder");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// `count` copies of one number, comma-separated, `perLine` to a CR LF line.
inline std::string plainNumbers(int value, int count, int perLine) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += std::to_string(value);
        out += (i + 1) % perLine == 0 || i + 1 == count ? "\r\n" : ",";
    }
    return out;
}

// Walls all round, a few dots inside, both start cells open; column by column.
inline std::string plainStage() {
    std::string out;
    for (int c = 1; c <= kMazeColumns; ++c)
        for (int r = 1; r <= kMazeRows; ++r) {
            bool edge = c == 1 || c == kMazeColumns || r == 1 || r == kMazeRows;
            int code = edge ? 1 : (r == 5 && c % 4 == 0) ? 2 : 0;
            out += std::to_string(code);
            out += r == kMazeRows ? "\r\n" : ",";
        }
    return out;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "boppler-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) broken("cannot make a scratch folder");
        path_ = pattern;
        for (const SpriteFileInfo& info : kSpriteFiles)
            write(info.fileName, plainNumbers(static_cast<int>(info.slot) + 100, info.width * info.height, info.height));
        for (int stage = 0; stage < kStageFileCount; ++stage) write(stageFileName(stage), plainStage());
        write("hiscore.bpl", "0\r\n");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    void write(std::string_view name, std::string_view bytes) const { writeBytes(path_ + "/" + std::string(name), bytes); }

private:
    std::string path_;
};

// One process-wide folder, removed when the fuzzer exits normally.
inline ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

// A game on its own headless device whose files are the scratch folder's.
struct FuzzGame {
    explicit FuzzGame(double maxSeconds, std::vector<ScriptKey> keys = {})
        : device(std::move(keys)), pf(device, options(maxSeconds)), g(pf) {}

    static PlatformOptions options(double maxSeconds) {
        PlatformOptions o;
        o.directory = scratch().path();
        o.maxSeconds = maxSeconds;
        return o;
    }

    HeadlessDevice device;
    Platform pf;
    Game g;
};

// The sprite bank of the scratch folder, loaded once: loading all 36 pictures for every
// input would spend the fuzzer's time on the same files.
inline const SpriteBank& plainBank() {
    static const SpriteBank bank = [] {
        FuzzGame t(60);
        loadSpriteBank(t.g);
        return t.g.bank;
    }();
    return bank;
}

// Runs `f`; true when it returned, false when the program ended inside it.
template <typename F>
bool runs(F&& f) {
    try {
        f();
        return true;
    } catch (const ProgramEnd&) {
        return false;
    }
}

}  // namespace boppler::fuzz
