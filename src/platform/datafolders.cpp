// SPDX-License-Identifier: GPL-2.0-or-later
// Where the game's files live: the installed folder, the player's folder over it, and the
// folder F12 pictures go to, all found the way a Linux desktop expects.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/plain_file.h"
#include "platform/platform.h"

namespace boppler {
namespace {

namespace fs = std::filesystem;

// user-dirs.dirs holds a dozen short lines.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string shown(const std::string& folder) { return folder.empty() ? "." : folder; }

std::string variable(const Environment& env, const char* name) {
    const char* value = env(name);
    return value ? value : "";
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path without "." and ".." steps, for the folders the program reports.
std::string tidy(const std::string& path) {
    std::string out = fs::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// One line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures". The file is written for
// a shell, but its own documentation allows only this form: a quoted path that is either
// absolute or starts with $HOME/.
std::string userDirsValue(const std::string& line, const std::string& key, const std::string& home) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size() + 1, key + "=") != 0) return "";
    std::string value = line.substr(start + key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped += value[i];
    }
    if (unescaped == "$HOME") return home;
    if (unescaped.rfind("$HOME/", 0) == 0) return home + unescaped.substr(5);
    return unescaped.size() > 0 && unescaped[0] == '/' ? unescaped : "";
}

}  // namespace

const char* processEnvironment(const char* name) { return std::getenv(name); }

std::string homeFolder(const Environment& env) {
    std::string home = variable(env, "HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "";
}

std::string playerDataFolder(const Environment& env) {
    // The base directory specification ignores a relative path as though it were unset.
    std::string base = variable(env, "XDG_DATA_HOME");
    if (base.empty() || base[0] != '/') base = homeFolder(env) + "/.local/share";
    return tidy(base + "/boppler");
}

std::string runningProgram() {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(n));
    return path;
}

// A program in a build tree has a link beside it to the repository's data folder.
bool inBuildTree(const std::string& program) {
    return !program.empty() && isFolder(fs::path(program).parent_path().string() + "/boppler-data");
}

DataFolders findDataFolders(const std::string& dataOption, const std::string& program,
                            const std::string& installedFromProgram, const Environment& env) {
    DataFolders folders;
    std::string single = dataOption.empty() ? variable(env, "BOPPLER_DATA") : dataOption;
    if (!single.empty()) {
        folders.player = single;
        folders.single = true;
        return folders;
    }
    folders.player = playerDataFolder(env);
    std::string programFolder = fs::path(program).parent_path().string();
    if (inBuildTree(program))
        folders.installed.push_back(tidy(fs::weakly_canonical(programFolder + "/boppler-data").string()));
    else
        folders.installed.push_back(tidy(programFolder + "/" + installedFromProgram));
    return folders;
}

std::string seedPlayerFolder(const DataFolders& folders) {
    const std::string name = "hiscore.bpl";
    if (folders.single || folders.installed.empty()) return "";
    const std::string target = joined(folders.player, name);
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return "";
    std::ifstream in(joined(folders.installed.front(), name), std::ios::binary);
    if (!in) return "";  // the game itself will report the missing file
    std::ostringstream text;
    text << in.rdbuf();
    std::error_code error;
    fs::create_directories(folders.player, error);
    // A temporary file renamed into place: two first runs at once cannot leave half a file,
    // and a score one of them saved meanwhile is not overwritten.
    std::string temporary = joined(folders.player, "." + name + ".XXXXXX");
    int fd = error ? -1 : ::mkstemp(temporary.data());
    if (fd < 0) return "cannot make " + target + ": " + (error ? error.message() : std::strerror(errno));
    ::fchmod(fd, 0644);
    const std::string data = text.str();
    int failure = 0;
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) failure = errno ? errno : ENOSPC;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::link(temporary.c_str(), target.c_str()) != 0 && errno != EEXIST) failure = errno;
    ::unlink(temporary.c_str());
    return failure ? "cannot make " + target + ": " + std::strerror(failure) : "";
}

std::string picturesFolder(const Environment& env) {
    std::string home = homeFolder(env);
    std::string config = variable(env, "XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::string found = variable(env, "XDG_PICTURES_DIR");  // the file, when it says, wins
    if (!found.empty() && found[0] != '/') found.clear();
    // Read as the data files are: a FIFO, a device or a huge file there says nothing.
    std::string text;
    int error = 0;
    if (readPlainFile(config + "/user-dirs.dirs", kUserDirsLimit, text, error) != PlainFileRead::Whole) text.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string value = userDirsValue(line, "XDG_PICTURES_DIR", home);
        if (!value.empty()) found = value;  // as in a shell, the last assignment counts
    }
    if (found.empty() || tidy(found) == tidy(home)) return "";
    return tidy(found);
}

std::vector<std::string> screenshotFolders(const Environment& env, const std::string& dataFolder) {
    std::vector<std::string> folders;
    std::string pictures = picturesFolder(env);
    if (!pictures.empty()) folders.push_back(pictures + "/boppler");
    std::string home = homeFolder(env);
    if (!home.empty() && isFolder(home + "/Pictures") && tidy(home + "/Pictures") != pictures)
        folders.push_back(tidy(home + "/Pictures/boppler"));
    folders.push_back(shown(dataFolder));
    return folders;
}

std::string whereText(const DataFolders& folders, const std::vector<std::string>& screenshots) {
    std::ostringstream out;
    if (folders.single) {
        out << "data folder (read and written): " << shown(folders.player) << "\n";
    } else {
        out << "player's folder (read first; the high score and changed files): " << folders.player << "\n";
        for (const std::string& folder : folders.installed) out << "game's folder (read only): " << folder << "\n";
    }
    if (!screenshots.empty()) out << "screenshots (F12): " << screenshots.front() << "\n";
    return out.str();
}

std::string Platform::pathForInput(const std::string& name) {
    // Anything that is not plainly absent is the one to open, so that a broken or
    // unreadable file in the player's folder is reported rather than passed over.
    auto present = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
    };
    std::vector<std::string> folders = {options_.directory};
    folders.insert(folders.end(), options_.readOnlyDirectories.begin(), options_.readOnlyDirectories.end());
    std::string searched;
    for (const std::string& folder : folders) {
        std::string path = joined(folder, name);
        if (present(path)) {
            fileNote_ = "; read from " + shown(folder);
            return path;
        }
        searched += (searched.empty() ? "" : ", ") + shown(folder);
    }
    fileNote_ = "; searched " + searched;
    return joined(options_.directory, name);
}

std::string Platform::pathForOutput(const std::string& name) {
    // Files kept in memory (a replay) never make the folder they would have gone to.
    if (options_.createDirectory && !options_.filesInMemory && !options_.directory.empty()) {
        std::error_code ignored;  // a folder that cannot be made is reported by the write
        fs::create_directories(options_.directory, ignored);
    }
    return joined(options_.directory, name);
}

}  // namespace boppler
