// SPDX-License-Identifier: GPL-2.0-or-later
// File services: one file at a time, as file 1.
//
// Only plain files are read: a pipe or a device under a data file's name is refused before
// anything is read from it (it could block for ever or never end), and numbers are taken
// from the file as it is read, so a file of any size takes the same small memory.
//
// A file opened for output is replaced atomically: the numbers go to a temporary file in
// the same folder, which is flushed to disk and renamed over the old file only when it is
// closed. An interrupted or failed write therefore always leaves the old file whole. When
// the name is a symbolic link, the file it points to is the one replaced, in its own
// folder, and the link stays.
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/quitsignals.h"  // which end a wait on another game's lock
#include "platform/platform.h"

namespace boppler {
namespace {

std::string_view errnoMessage(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: return kFileNotFound;
    case ENOSPC: case EDQUOT: return "Disk full";
    case EACCES: case EPERM: case EROFS: return "Permission denied";
    default: return "Path/File access error";
    }
}

constexpr std::string_view kNotPlainFile = "Not a plain file";

// A write's own words: its folder not being there is no file that was not found.
std::string_view writeErrnoMessage(int error) {
    return error == ENOENT || error == ENOTDIR ? "Path not found" : errnoMessage(error);
}

std::string quoted(std::string_view operation, std::string_view name) {
    return std::string(operation) + " \"" + std::string(name) + "\"";
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A write cut short by a kill or a power cut leaves its temporary file behind. One that
// nobody has touched for ten minutes belongs to no write in progress (a write takes
// milliseconds), so the next write of the same file clears it away instead of letting
// such files pile up in the data folder.
constexpr std::time_t kStaleTemporarySeconds = 600;

void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::string prefix = "." + base + ".";
    std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (now - info.st_mtime >= kStaleTemporarySeconds) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Opened without waiting: a FIFO would block the open, and a device would block the reads
// or never end. -1 with `why` set when the file cannot be read or is no plain file.
int openPlainFile(const std::string& path, std::string_view& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errnoMessage(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = errnoMessage(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = kNotPlainFile;
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

ssize_t readSome(int fd, char* buffer, std::size_t room) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, room);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Numbers pulled from the file as they are needed; every byte that passes goes into
// `hash` too, when there is one.
NumberReader streamingReader(int fd, Sha256* hash = nullptr) {
    return NumberReader([fd, hash](char* buffer, std::size_t room) -> std::ptrdiff_t {
        ssize_t n = readSome(fd, buffer, room);
        if (n > 0 && hash) hash->add(buffer, static_cast<std::size_t>(n));
        return n;
    });
}

// The file that writing `path` replaces: `path` itself, or the file its chain of symbolic
// links ends at (which need not exist yet). False with errno set when a link cannot be
// read or the chain does not end.
bool followLinks(std::string& path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// The new file takes the old one's permissions. A file system that cannot set them (FAT)
// may give every file the same ones anyway; only a new file left with other permissions
// than asked for is a failed write.
bool setMode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) return true;
    int error = errno;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) == mode) return true;
    errno = error;
    return false;
}

}  // namespace

Platform::~Platform() {
    if (inputFd_ >= 0) ::close(inputFd_);
    if (tempFd_ >= 0) ::close(tempFd_);
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    unlockFile();
}

// The bytes the reader never asked for are hashed too, so that the digest is the whole
// file's, whatever part of it the game took. Called as the file is done with, before the
// descriptor closes.
void Platform::finishFileDigest() {
    if (!fileHash_) return;
    if (inputFd_ >= 0) {
        char rest[65536];
        ssize_t n;
        while ((n = readSome(inputFd_, rest, sizeof rest)) > 0) fileHash_->add(rest, static_cast<std::size_t>(n));
    }
    Sha256Digest digest = fileHash_->finish();
    fileHash_.reset();
    options_.onFileRead(fileName_, digest);
}

[[noreturn]] void Platform::fileFatal(std::string_view message, std::string_view operation) {
    std::string where = quoted(operation, fileName_);
    if (fileMode_ == FileMode::Input) finishFileDigest();
    if (inputFd_ >= 0) ::close(inputFd_);
    inputFd_ = -1;
    if (tempFd_ >= 0) ::close(tempFd_);
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempFd_ = -1;
    tempName_.clear();
    fileMode_ = FileMode::Closed;
    fatalNote_ = std::move(fileNote_);
    fileNote_.clear();
    fatal(message, where);
}

void Platform::openForInput(const std::string& name) {
    activity();
    if (fileMode_ != FileMode::Closed) fatal("File already open", quoted("openForInput", name));
    fileName_ = name;
    if (auto kept = options_.memoryFiles.find(name); kept != options_.memoryFiles.end()) {
        fileData_ = kept->second;
        reader_ = NumberReader(fileData_);
        if (options_.onFileRead) fileHash_.emplace().add(fileData_);
        fileMode_ = FileMode::Input;
        return;
    }
    std::string_view why;
    inputFd_ = openPlainFile(pathForInput(name), why);
    if (inputFd_ < 0) fileFatal(why, "openForInput");
    if (options_.onFileRead) fileHash_.emplace();
    reader_ = streamingReader(inputFd_, fileHash_ ? &*fileHash_ : nullptr);
    fileMode_ = FileMode::Input;
}

float Platform::readNumber() {
    activity();
    if (fileMode_ != FileMode::Input) fatal("Bad file mode", "readNumber");
    float value = 0;
    if (!reader_.next(value)) fileFatal(reader_.error() ? errnoMessage(reader_.error()) : kInputPastEnd, "readNumber");
    if (options_.onNumberRead) options_.onNumberRead(fileName_, value);
    return value;
}

void Platform::openForOutput(const std::string& name) {
    activity();
    if (fileMode_ != FileMode::Closed) fatal("File already open", quoted("openForOutput", name));
    fileName_ = name;
    fileNote_.clear();
    if (options_.filesInMemory) {
        fileData_.clear();
        fileMode_ = FileMode::Output;
        return;
    }
    std::string path = pathForOutput(name);
    if (!followLinks(path)) fileFatal(writeErrnoMessage(errno), "openForOutput");
    struct stat old {};
    bool exists = ::stat(path.c_str(), &old) == 0;
    // Only a plain file is replaced: never a device or a folder a link leads to.
    if (exists && !S_ISREG(old.st_mode)) fileFatal(kNotPlainFile, "openForOutput");
    // A file made read-only stays as it is, as an open for output would refuse it.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        fileFatal(writeErrnoMessage(errno), "openForOutput");
    outputPath_ = path;
    std::string folder = folderOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    removeStaleTemporaries(folder, base);
    tempName_ = folder + "/." + base + ".XXXXXX";
    tempFd_ = ::mkstemp(tempName_.data());
    if (tempFd_ < 0) {
        int error = errno;
        tempName_.clear();
        fileFatal(writeErrnoMessage(error), "openForOutput");
    }
    // The new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!setMode(tempFd_, mode)) fileFatal(writeErrnoMessage(errno), "openForOutput");
    fileData_.clear();
    fileMode_ = FileMode::Output;
}

void Platform::writeNumber(float value) {
    activity();
    if (fileMode_ != FileMode::Output) fatal("Bad file mode", "writeNumber");
    std::string text = numberText(value);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    fileData_ += text + "\r\n";
}

void Platform::closeFile() {
    activity();
    if (fileMode_ == FileMode::Output && options_.filesInMemory) {
        options_.memoryFiles[fileName_] = std::move(fileData_);
    } else if (fileMode_ == FileMode::Output) {
        const std::string& path = outputPath_;
        if (!writeAll(tempFd_, fileData_) || ::fsync(tempFd_) != 0) fileFatal(writeErrnoMessage(errno), "closeFile");
        int fd = tempFd_;
        tempFd_ = -1;
        if (::close(fd) != 0) fileFatal(writeErrnoMessage(errno), "closeFile");
        if (::rename(tempName_.c_str(), path.c_str()) != 0) fileFatal(writeErrnoMessage(errno), "closeFile");
        tempName_.clear();
        int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // make the rename itself durable
            ::close(dir);
        }
    }
    if (fileMode_ == FileMode::Input) finishFileDigest();
    if (inputFd_ >= 0) ::close(inputFd_);
    inputFd_ = -1;
    fileMode_ = FileMode::Closed;
    fileNote_.clear();
    fileData_.clear();
    reader_ = NumberReader("");
}

void Platform::lockFile(const std::string& name) {
    activity();
    unlockFile();
    if (options_.filesInMemory) return;  // nothing is written, and no lock file made
    saving_ = true;
    setSaving(true);
    std::string path = pathForOutput(name);
    if (!followLinks(path)) return;
    std::string slash = path.rfind('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::string lockName = slash + "." + path.substr(slash.size()) + ".lock";
    // Read-only is enough for a lock, so a lock file someone else made serves as well.
    int fd = ::open(lockName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (!awaitLock(fd, lockName)) {
        ::close(fd);
        return;
    }
    lockFd_ = fd;
}

bool Device::takeFileLock(int fd) {
    int done;
    while ((done = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return done == 0;
}

void Device::releaseFileLock(int fd) { ::flock(fd, LOCK_UN); }

namespace {

// Sleeps up to `most`, or until a quit signal's wake-up.
void napUnlessWoken(std::chrono::milliseconds most) {
    pollfd wake{quitWakeFd(), POLLIN, 0};
    if (::poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(std::max<std::int64_t>(most.count(), 0))) > 0) drainWake();
}

}  // namespace

// Another game holds the lock for the milliseconds its save takes; one stopped in the
// middle of its save, or any holder that is stuck, would hold it for ever. So the wait is
// bounded, told after a moment on stderr and through the device, and ended by a quit
// signal or request that comes meanwhile. False when it ends without the lock.
bool Platform::awaitLock(int fd, const std::string& lockName) {
    if (device_.takeFileLock(fd)) return true;
    if (errno != EWOULDBLOCK) return false;  // no lock to be had here at all
    using namespace std::chrono;
    // Looks again soon at first (a save takes milliseconds), then every kLookEvery.
    constexpr milliseconds kTellAfter{250}, kFirstLook{1}, kLookEvery{50};
    milliseconds look = kFirstLook;
    const auto start = steady_clock::now();
    const int signals = quitSignalCount();
    const bool quitBefore = device_.quitRequested();
    const auto limit = ceil<seconds>(options_.lockWait).count();
    const std::string forAsLong = std::to_string(limit) + (limit == 1 ? " second" : " seconds");
    bool told = false, quit = false;
    for (;;) {
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
        if (waited >= options_.lockWait) break;
        if (!told && waited >= std::min(kTellAfter, options_.lockWait)) {
            told = true;
            if (options_.stderrStream)
                *options_.stderrStream << "boppler: another game is saving the best score (it holds " << lockName
                                       << "); waiting for it up to " << forAsLong << std::endl;
        }
        if (told) device_.outsideWait("WAITING FOR ANOTHER GAME TO SAVE");
        quit = quitSignalCount() != signals || (!quitBefore && device_.quitRequested());
        if (quit) break;
        napUnlessWoken(std::min(look, options_.lockWait - waited));
        look = std::min(look * 2, kLookEvery);
        if (device_.takeFileLock(fd)) {
            if (told) device_.outsideWait("");
            return true;
        }
    }
    if (told) device_.outsideWait("");
    if (options_.stderrStream)
        *options_.stderrStream << "boppler: " << (quit ? "asked to quit while waiting" : "waited in vain")
                               << " for the other game's save (" << lockName << "); saving without it" << std::endl;
    return false;
}

void Platform::unlockFile() {
    if (saving_) {
        saving_ = false;
        setSaving(false);
    }
    if (lockFd_ < 0) return;
    // Closing lets the lock go anyway; saying so first also lets go a lock that does not
    // belong to the descriptor (the browser's, shared by its pages).
    device_.releaseFileLock(lockFd_);
    ::close(lockFd_);
    lockFd_ = -1;
}

std::optional<float> Platform::numberOnFile(const std::string& name) {
    activity();
    if (auto kept = options_.memoryFiles.find(name); kept != options_.memoryFiles.end()) {
        NumberReader reader(kept->second);
        float value = 0;
        if (!reader.next(value)) return std::nullopt;
        return value;
    }
    std::string path = pathForOutput(name);
    if (!followLinks(path)) return std::nullopt;
    std::string_view why;
    int fd = openPlainFile(path, why);
    if (fd < 0) return std::nullopt;
    NumberReader reader = streamingReader(fd);
    float value = 0;
    bool found = reader.next(value) && reader.error() == 0;
    ::close(fd);
    if (!found) return std::nullopt;
    return value;
}

namespace {

bool allowed(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

std::string because(const std::string& where, int error) {
    return std::filesystem::path(where).lexically_normal().string() + ": " + std::strerror(error);
}

// Why no folder could be made at `folder`, which is not there: what of its path is there
// must be a folder that takes a new one. Empty when it could be made.
std::string whyNoFolder(const std::string& folder) {
    std::string there = folder;
    struct stat info {};
    while (::stat(there.c_str(), &info) != 0 && errno == ENOENT && there != folderOf(there)) there = folderOf(there);
    if (::stat(there.c_str(), &info) != 0) return because(folder, errno);
    if (!S_ISDIR(info.st_mode)) return because(folder, ENOTDIR);
    return allowed(there, W_OK | X_OK) ? "" : because(there, errno);
}

}  // namespace

std::string whyNoSave(const std::string& folder, const std::string& name, bool folderMadeWhenNeeded) {
    const std::string given = folder.empty() ? name : folder + "/" + name;
    std::string path = given;
    if (!followLinks(path)) return because(given, errno);
    const std::string where = folderOf(path);
    struct stat info {};
    if (::stat(where.c_str(), &info) != 0) {
        // Only the player's own folder is made at the first save, not one a link leads into.
        const bool made = errno == ENOENT && folderMadeWhenNeeded && path == given;
        return made ? whyNoFolder(where) : because(where, errno);
    }
    if (!S_ISDIR(info.st_mode)) return because(where, ENOTDIR);
    if (!allowed(where, W_OK | X_OK)) return because(where, errno);
    // A file that cannot even be read ends the game in the fatal report as it is read.
    if (allowed(path, R_OK) && !allowed(path, W_OK)) return because(path, errno);
    return "";
}

// A device measures what its process has free today, often millions of bytes; the loading
// screen's "###,### Bytes" holds six digits. The figures are shown in the terms of the PC
// the game was made for, whose programs never had more than its 640 KB free, so they fit
// on every device.
constexpr long long kMostFreeSpace = 640 * 1024;

long long Platform::freeSpace(FreeSpaceKind kind) {
    FreeSpaceFigures f = device_.freeSpace();
    long long figure = 0;
    switch (kind) {
    case FreeSpaceKind::Memory: figure = f.memory; break;
    case FreeSpaceKind::Stack: figure = f.stack; break;
    case FreeSpaceKind::Array: figure = f.array; break;
    }
    return std::clamp(figure, 0LL, kMostFreeSpace);
}

}  // namespace boppler
