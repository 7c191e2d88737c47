// SPDX-License-Identifier: GPL-2.0-or-later
// The game run on a scratch copy of the shipped data: see gameruns.h.
#include "gameruns.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/font8x8.h"

namespace boppler::gameruns {

using fixture::slurp;
using fixture::spit;

// Every file of a folder with its bytes, hidden ones included: two equal snapshots mean
// nothing was written, left behind or removed. An empty lock file holds nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name == kHiScoreLock && fs::file_size(entry.path()) == 0) continue;
        fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            files[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (!fs::is_regular_file(status))
            files[name] = "not a plain file";  // reading a pipe would wait for ever
        else
            files[name] = slurp(entry.path());
    }
    return files;
}

// The row (1 to 25) where `text` stands from column 1 in any colour, 0 if nowhere.
int rowShowing(const ScreenBuffer& screen, std::string_view text) {
    for (int row = 1; row <= kTextRows; ++row) {
        bool all = true;
        for (std::size_t i = 0; i < text.size() && all; ++i)
            for (int y = 0; y < 8 && all; ++y)
                for (int x = 0; x < 8 && all; ++x) {
                    bool ink = kFont8x8[static_cast<unsigned char>(text[i])][y] & (0x80 >> x);
                    int px = 8 * static_cast<int>(i) + x, py = 8 * (row - 1) + y;
                    all = ink == (screen.pixels[py * kScreenWidth + px] != 0);
                }
        if (all) return row;
    }
    return 0;
}

std::string encode(const Outcome& o) {
    return std::to_string(o.status) + "\n" + std::to_string(o.reportRow) + "\n" + (o.skipped ? "1" : "0") + "\n" +
           o.skipReason + "\n" + (o.folderChanged ? "1" : "0") + (o.checkerNamesIt ? "1" : "0") + "\n" + o.stderrText;
}

Outcome decode(const std::string& text) {
    std::istringstream in(text);
    Outcome o;
    std::string line;
    std::getline(in, line);
    o.status = std::stoi(line);
    std::getline(in, line);
    o.reportRow = std::stoi(line);
    std::getline(in, line);
    o.skipped = line == "1";
    std::getline(in, o.skipReason);
    std::getline(in, line);
    o.folderChanged = line.size() == 2 && line[0] == '1';
    o.checkerNamesIt = line.size() == 2 && line[1] == '1';
    std::ostringstream rest;
    rest << in.rdbuf();
    o.stderrText = rest.str();
    return o;
}

void play(InProcessRun& run, const fs::path& folder, std::string_view keys, double maxSeconds) {
    run.device = std::make_unique<HeadlessDevice>(fixture::script(keys));
    PlatformOptions options;
    options.directory = folder.string();
    options.maxSeconds = maxSeconds;
    options.stderrStream = &run.stderrText;
    run.pf = std::make_unique<Platform>(*run.device, options);
    run.g = std::make_unique<Game>(*run.pf);
    try {
        runProgram(*run.g);
    } catch (const ProgramEnd& end) {
        run.end = end;
    }
}

// The three lines of the fatal report, one under the other; 0 unless all three stand there.
int reportRow(const ScreenBuffer& screen, const std::string& message, const std::string& where) {
    int row = rowShowing(screen, message);
    bool whole = row > 0 && rowShowing(screen, "in " + where) == row + 1 &&
                 rowShowing(screen, "Hit any key to return to system") == row + 2;
    return whole ? row : 0;
}

Outcome outcomeOf(InProcessRun& run, const std::string& message, const std::string& where) {
    Outcome o;
    o.status = run.end.status;
    o.stderrText = run.stderrText.str();
    if (!message.empty()) o.reportRow = reportRow(run.pf->screen(), message, where);
    return o;
}

// Runs `f` in a child process and hands back what it found.
Outcome inChild(const std::function<Outcome()>& f) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text = encode(f());
        if (::write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        throw std::runtime_error("the child process died");
    return decode(text);
}

// Runs `f` in a child process that is no longer root, so that file modes count. Without
// root there is nothing to give up and `f` runs here.
Outcome unprivileged(const std::function<Outcome()>& f) {
    if (::geteuid() != 0) return f();
    return inChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            Outcome o;
            o.skipped = true;
            o.skipReason = std::string("cannot become nobody: ") + std::strerror(errno);
            return o;
        }
        return f();
    });
}

// Why an unprivileged child could not tell a refusal from a folder it cannot reach at all
// (a scratch folder under a private one), or nothing when it can.
std::string nobodyCannotTell(const ShippedCopy& data) {
    return ::access((data / "boppler.bpl").c_str(), R_OK) == 0 ? "" : "the scratch folder is out of nobody's reach";
}

// The real program as a separate process, run as nobody when `asNobody` and root: its
// exit status (-1 for a death by signal) and its stderr. `folder` is its --data (none when
// empty); `environment` holds NAME=VALUE settings it runs with.
Outcome runBinary(const fs::path& folder, std::string_view keys, double maxSeconds, bool asNobody,
                  const std::vector<std::string>& environment) {
    fs::path keyFile = fs::temp_directory_path() / ("boppler-baddata-keys-" + std::to_string(::getpid()));
    spit(keyFile, std::string(keys));
    ::chmod(keyFile.c_str(), 0644);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    std::string seconds = std::to_string(maxSeconds), data = folder.string(), keyPath = keyFile.string();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 2);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(fds[0]);
        ::alarm(120);  // a program stuck on a file is killed rather than holding up the suite
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(77);
        for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<const char*> argv = {BOPPLER_BINARY, "--headless", "--keys", keyPath.c_str(),
                                         "--max-seconds", seconds.c_str()};
        if (!folder.empty()) argv.insert(argv.end(), {"--data", data.c_str()});
        argv.push_back(nullptr);
        ::execv(BOPPLER_BINARY, const_cast<char* const*>(argv.data()));
        _exit(77);  // a build folder "nobody" cannot reach
    }
    ::close(fds[1]);
    Outcome o;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        o.stderrText.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    fs::remove(keyFile);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.peakKilobytes = usage.ru_maxrss;
    if (o.status == 77) {
        o.skipped = true;
        o.skipReason = "cannot run the program as nobody";
    }
    return o;
}

// The stderr of a fatal report: one line, which names the message and the place first.
// The place may be followed by the folder it concerns ("; data folder DIR").
bool reportedOnStderr(const std::string& text, const std::string& message, const std::string& where) {
    std::string start = "boppler: " + message + " (" + where;
    return text.rfind(start, 0) == 0 && text.size() > start.size() && (text[start.size()] == ')' || text[start.size()] == ';') &&
           text.find('\n') == text.size() - 1;
}

}  // namespace boppler::gameruns
