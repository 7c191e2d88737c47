// File services: one file at a time, as file 1, read or written in one go.
//
// A file opened for output is replaced atomically: the numbers go to a temporary file in
// the same folder, which is flushed to disk and renamed over the old file only when it is
// closed. An interrupted or failed write therefore always leaves the old file whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

[[noreturn]] void Platform::fileFatal(std::string_view message, std::string_view operation) {
    std::string where = quoted(operation, fileName_);
    if (tempFd_ >= 0) ::close(tempFd_);
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempFd_ = -1;
    tempName_.clear();
    fileMode_ = FileMode::Closed;
    fatal(message, where);
}

void Platform::openForInput(const std::string& name) {
    activity();
    if (fileMode_ != FileMode::Closed) fatal("File already open", quoted("openForInput", name));
    fileName_ = name;
    std::string path = options_.directory.empty() ? name : options_.directory + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fileFatal(errnoMessage(errno), "openForInput");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        fileFatal("Path/File access error", "openForInput");
    }
    fileData_.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            fileFatal(errnoMessage(error), "openForInput");
        }
        if (n == 0) break;
        fileData_.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    reader_ = NumberReader(fileData_);
    fileMode_ = FileMode::Input;
}

float Platform::readNumber() {
    activity();
    if (fileMode_ != FileMode::Input) fatal("Bad file mode", "readNumber");
    float value = 0;
    if (!reader_.next(value)) fileFatal(kInputPastEnd, "readNumber");
    return value;
}

void Platform::openForOutput(const std::string& name) {
    activity();
    if (fileMode_ != FileMode::Closed) fatal("File already open", quoted("openForOutput", name));
    fileName_ = name;
    std::string path = options_.directory.empty() ? name : options_.directory + "/" + name;
    std::string folder = folderOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    removeStaleTemporaries(folder, base);
    tempName_ = folder + "/." + base + ".XXXXXX";
    tempFd_ = ::mkstemp(tempName_.data());
    if (tempFd_ < 0) {
        int error = errno;
        tempName_.clear();
        fileFatal(errnoMessage(error), "openForOutput");
    }
    // The new file gets the old one's permissions, or the usual ones for a new file.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Should the mode not take, the file keeps mkstemp's owner-only one: the score is still
    // saved, only not readable by others, which is no reason to stop the game.
    [[maybe_unused]] const int modeSet = ::fchmod(tempFd_, mode);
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
    if (fileMode_ == FileMode::Output) {
        std::string path = options_.directory.empty() ? fileName_ : options_.directory + "/" + fileName_;
        if (!writeAll(tempFd_, fileData_) || ::fsync(tempFd_) != 0) fileFatal(errnoMessage(errno), "closeFile");
        int fd = tempFd_;
        tempFd_ = -1;
        if (::close(fd) != 0) fileFatal(errnoMessage(errno), "closeFile");
        if (::rename(tempName_.c_str(), path.c_str()) != 0) fileFatal(errnoMessage(errno), "closeFile");
        tempName_.clear();
        int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // make the rename itself durable
            ::close(dir);
        }
    }
    fileMode_ = FileMode::Closed;
    fileData_.clear();
    reader_ = NumberReader("");
}

long long Platform::freeSpace(FreeSpaceKind kind) {
    FreeSpaceFigures f = device_.freeSpace();
    switch (kind) {
    case FreeSpaceKind::Memory: return f.memory;
    case FreeSpaceKind::Stack: return f.stack;
    case FreeSpaceKind::Array: return f.array;
    }
    return 0;
}

}  // namespace boppler
