// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a file whole, never past its limit and, unless it may be a pipe, never waiting on it.
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace boppler {
namespace {

// Not blocking where only a plain file will do: a FIFO's open would wait for a writer.
int openFor(const std::string& path, const PlainFileRules& rules) {
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
    if (!rules.pipesToo) flags |= O_NONBLOCK;
    if (!rules.followLink) flags |= O_NOFOLLOW;
    return ::open(path.c_str(), flags);
}

// Whether the rules take a file of this kind.
bool takes(const struct stat& info, const PlainFileRules& rules) {
    return rules.pipesToo ? !S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Reads to the end or one byte past the limit, which tells a file of exactly `limit`
// bytes from a longer one. False with `error` set when a read fails.
bool readUpTo(int fd, std::size_t limit, std::string& text, int& error) {
    char chunk[65536];
    while (text.size() <= limit) {
        const std::size_t left = limit - text.size();  // + 1 would overflow at SIZE_MAX
        const std::size_t room = left >= sizeof chunk ? sizeof chunk : left + 1;
        const ssize_t n = ::read(fd, chunk, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Why the open failed, as a result; `error` is errno where that says more.
PlainFileRead notOpened(const PlainFileRules& rules, int& error) {
    error = errno;
    if (error == ENOENT) return PlainFileRead::Missing;
    if (error == ELOOP && !rules.followLink) {
        error = 0;
        return PlainFileRead::Link;
    }
    return PlainFileRead::Failed;
}

// The open file, if it is of a kind the rules take, read up to their limit.
PlainFileRead readOpen(int fd, const PlainFileRules& rules, std::string& text, int& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return PlainFileRead::Failed;
    }
    if (!takes(info, rules)) return PlainFileRead::NotPlain;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        text.reserve(std::min(static_cast<std::size_t>(info.st_size), rules.limit));
    if (!readUpTo(fd, rules.limit, text, error)) {
        text.clear();
        return PlainFileRead::Failed;
    }
    if (text.size() <= rules.limit) return PlainFileRead::Whole;
    text.resize(rules.limit);
    return PlainFileRead::Cut;
}

}  // namespace

PlainFileRead readFileBounded(const std::string& path, const PlainFileRules& rules, std::string& text, int& error) {
    text.clear();
    error = 0;
    const int fd = openFor(path, rules);
    if (fd < 0) return notOpened(rules, error);
    const PlainFileRead result = readOpen(fd, rules, text, error);
    ::close(fd);
    return result;
}

std::string plainFileTrouble(PlainFileRead result, int error, std::size_t limit) {
    switch (result) {
    case PlainFileRead::Whole: return "";
    case PlainFileRead::Cut: return "larger than " + std::to_string(limit >> 10) + " KiB";
    case PlainFileRead::Missing: return "missing";
    case PlainFileRead::NotPlain: return "not a plain file";
    case PlainFileRead::Link: return "is a link";
    case PlainFileRead::Failed: break;
    }
    return std::strerror(error);
}

}  // namespace boppler
