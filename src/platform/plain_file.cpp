// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a small plain file whole, never past its limit and never waiting on it.
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace boppler {

PlainFileRead readPlainFile(const std::string& path, std::size_t limit, std::string& text, int& error) {
    text.clear();
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? PlainFileRead::Missing : PlainFileRead::Failed;
    }
    struct stat info {};
    PlainFileRead result = PlainFileRead::Whole;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        result = PlainFileRead::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        result = PlainFileRead::NotPlain;
    } else {
        // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
        char chunk[16384];
        while (text.size() <= limit) {
            const std::size_t room = std::min(sizeof chunk, limit + 1 - text.size());
            const ssize_t n = ::read(fd, chunk, room);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                result = PlainFileRead::Failed;
                text.clear();
                break;
            }
            if (n == 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        if (text.size() > limit) {
            result = PlainFileRead::Cut;
            text.resize(limit);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace boppler
