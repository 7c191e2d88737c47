// SPDX-License-Identifier: GPL-2.0-or-later
// Where the settings file lives, and reading and first writing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/settings.h"
#include "platform/plain_file.h"

namespace boppler {

namespace fs = std::filesystem;

// Far more than any settings file holds (the one the game writes is a few kilobytes).
constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;

std::string defaultSettingsPath() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return (fs::path(xdg) / "boppler" / "boppler.conf").string();
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return (fs::path(home) / ".config" / "boppler" / "boppler.conf").string();
    return "";
}

bool loadSettings(const std::string& path, DeviceSettings& settings, std::vector<std::string>& warnings,
                  bool& missing, std::string& error) {
    missing = false;
    std::string text;
    int why = 0;
    switch (readPlainFile(path, kSettingsFileLimit, text, why)) {
    case PlainFileRead::Missing:
        missing = true;
        return true;
    case PlainFileRead::NotPlain:
    case PlainFileRead::Link:  // not asked for: links are followed
        error = path + " is not a file";
        return false;
    case PlainFileRead::Failed:
        error = "cannot read " + path + ": " + std::strerror(why);
        return false;
    case PlainFileRead::Whole:
        parseSettings(text, path, settings, warnings);
        return true;
    case PlainFileRead::Cut:
        break;
    }
    // Whole lines only: the one the limit cut through is not read at all.
    text.resize(text.rfind('\n') + 1);
    parseSettings(text, path, settings, warnings);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    warnings.push_back(path + ": longer than 1 MiB; only its first " + std::to_string(lines) + " lines are read");
    return true;
}

bool writeDefaultSettings(const std::string& path, std::string& error) {
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot make " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Written whole under another name, then linked into place: a reader never sees half a
    // file, and a file that appeared meanwhile is kept.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = defaultSettingsText();
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    const int saved = errno;
    ::unlink(temp.c_str());
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

}  // namespace boppler
