// SPDX-License-Identifier: GPL-2.0-or-later
// Stage packs (maze/pack.h): pack.ini, a pack read from its folder or its archive, its
// files checked by the data checker, and the packs folders searched and listed.
#include "packs/pack.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "maze/maze.h"
#include "packs/zip.h"
#include "platform/plain_file.h"
#include "platform/platform.h"

namespace boppler {
namespace {

// A pack's file holds 640 numbers or a picture's few hundred; pack.ini a few lines.
constexpr std::size_t kLargestPackFile = 1u << 20;
constexpr std::size_t kLargestPackIni = 64u << 10;
constexpr std::size_t kLargestArchive = 16u << 20;
constexpr std::size_t kLongestValue = 200;
constexpr std::size_t kLongestFileName = 64;

std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return "";
    const std::size_t last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kLongestFileName || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

bool isPictureName(std::string_view name) {
    return std::any_of(kSpriteFiles.begin(), kSpriteFiles.end(), [&](const SpriteFileInfo& f) { return f.fileName == name; });
}

std::vector<std::string> words(std::string_view value) {
    std::vector<std::string> out;
    std::string word;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The next line of pack.ini, trimmed; `text` keeps what follows it.
std::string takeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// A setting's line taken apart into its key and value. "" or what is wrong with its form;
// a value is kept short and printable, since a pack's list shows it as it stands.
std::string splitLine(const std::string& line, std::string& key, std::string& value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return "not 'key = value'";
    key = trimmed(line.substr(0, equals));
    value = trimmed(line.substr(equals + 1));
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (value.size() > kLongestValue || control)
        return key + " is longer than " + std::to_string(kLongestValue) + " characters or holds a control character";
    return "";
}

// The files a stages or pictures line names: "" or the first fault among them. Plain
// names keep every file inside the pack; a picture must be one the game draws.
std::string fileListProblem(const std::string& key, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!isPlainFileName(name))
            return "'" + name + "' is no plain file name of the pack (letters, digits, '.', '-', '_')";
        if (key == "pictures" && !isPictureName(name)) return "'" + name + "' is none of the game's pictures";
    }
    if (key == "stages" && names.size() != kStageFileCount)
        return "stages names " + std::to_string(names.size()) + " files, a pack has " + std::to_string(kStageFileCount);
    return "";
}

// What one setting gives, set in `info`: "" or what is wrong with its key or its value.
std::string applyLine(const std::string& key, const std::string& value, PackInfo& info) {
    if (key == "name") {
        if (!isPackName(value))
            return "the name '" + value + "' is not 1 to " + std::to_string(kLongestPackName) +
                   " letters, digits, '.', '-' or '_' (not starting with '.')";
        info.name = value;
    } else if (key == "author") {
        info.author = value;
    } else if (key == "version") {
        info.version = value;
    } else if (key == "description") {
        info.description = value;
    } else if (key == "stages" || key == "pictures") {
        std::vector<std::string> names = words(value);
        if (std::string problem = fileListProblem(key, names); !problem.empty()) return problem;
        (key == "stages" ? info.stages : info.pictures) = std::move(names);
    } else {
        return "unknown key '" + key + "' (name, author, version, description, stages, pictures)";
    }
    return "";
}

// A whole plain file of at most `limit` bytes, through a link only where `followLink`
// (the archive named on the command line; never a file inside a pack's folder). Empty
// `why`: read.
std::string readBounded(const std::string& path, std::size_t limit, std::string& why, bool followLink) {
    std::string text;
    int error = 0;
    const PlainFileRead read = readFileBounded(path, {.limit = limit, .followLink = followLink}, text, error);
    if (read == PlainFileRead::Whole) return text;
    why = plainFileTrouble(read, error, limit);
    if (read == PlainFileRead::Link) why += " (a pack's files are its own)";
    return "";
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where a pack's files come from: its folder, or the members of its archive.
class PackSource {
public:
    explicit PackSource(const std::string& path) : path_(path) {
        folder_ = isFolder(path);
        if (folder_) return;
        std::string archive = readBounded(path, kLargestArchive, error_, true);
        if (!error_.empty()) return;
        std::vector<ZipMember> members;
        if (!readZip(archive, members, error_)) return;
        // An archive of one folder (as "zip -r NAME.zip NAME" makes) is read from inside it.
        std::string prefix;
        auto atTop = [&](const ZipMember& m) { return m.name == kPackIni; };
        if (std::none_of(members.begin(), members.end(), atTop)) {
            for (const ZipMember& m : members) {
                const std::size_t slash = m.name.find('/');
                if (slash != std::string::npos && m.name.substr(slash + 1) == kPackIni) {
                    if (!prefix.empty()) {
                        prefix.clear();
                        break;
                    }
                    prefix = m.name.substr(0, slash + 1);
                }
            }
        }
        for (ZipMember& m : members)
            if (m.name.size() > prefix.size() && m.name.compare(0, prefix.size(), prefix) == 0 &&
                m.name.find('/', prefix.size()) == std::string::npos)
                members_[m.name.substr(prefix.size())] = std::move(m.data);
    }

    // Why the pack cannot be opened at all; empty when it can.
    const std::string& error() const { return error_; }

    // One of the pack's files by its plain name. Empty `why`: found.
    std::string file(const std::string& name, std::size_t limit, std::string& why) const {
        why.clear();
        if (folder_) return readBounded(path_ + "/" + name, limit, why, false);
        auto found = members_.find(name);
        if (found == members_.end()) {
            why = "missing";
            return "";
        }
        if (found->second.size() > limit) {
            why = plainFileTrouble(PlainFileRead::Cut, 0, limit);
            return "";
        }
        return found->second;
    }

private:
    std::string path_;
    bool folder_ = false;
    std::string error_;
    std::map<std::string, std::string, std::less<>> members_;
};

std::string packLabel(const std::string& name, const std::string& where) {
    return name.empty() ? "pack " + where : "pack '" + name + "' (" + where + ")";
}

bool readInfo(const PackSource& source, PackInfo& info, std::string& error) {
    if (!source.error().empty()) {
        error = "cannot be read: " + source.error();
        return false;
    }
    std::string why;
    std::string text = source.file(std::string(kPackIni), kLargestPackIni, why);
    if (!why.empty()) {
        error = std::string(kPackIni) + ": " + why;
        return false;
    }
    if (!readPackIni(text, info, error)) {
        error = std::string(kPackIni) + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

bool isPackName(std::string_view name) { return name.size() <= kLongestPackName && isPlainFileName(name); }

bool readPackIni(std::string_view text, PackInfo& info, std::string& error) {
    info = {};
    std::set<std::string> seen;
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::string line = takeLine(text);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line == "[pack]") continue;
        std::string key, value;
        std::string problem = splitLine(line, key, value);
        if (problem.empty() && !seen.insert(key).second) problem = key + " is given twice";
        if (problem.empty()) problem = applyLine(key, value, info);
        if (!problem.empty()) {
            error = "line ";
            error.append(std::to_string(number)).append(": ").append(problem);
            return false;
        }
    }
    for (const char* key : {"name", "author", "version", "description", "stages"})
        if (!seen.count(key)) {
            error = std::string("no ") + key + " line";
            return false;
        }
    return true;
}

bool loadPack(const std::string& path, Pack& pack, std::vector<std::string>& problems) {
    pack = {};
    pack.where = path;
    problems.clear();
    PackSource source(path);
    std::string error;
    if (!readInfo(source, pack.info, error)) {
        problems.push_back(packLabel("", path) + ": " + error);
        return false;
    }
    const std::string label = packLabel(pack.info.name, path);
    std::string why;
    pack.own.emplace_back(std::string(kPackIni), source.file(std::string(kPackIni), kLargestPackIni, why));
    // The game's name of each file, and the pack's own name the checker's faults go by.
    std::map<std::string, std::string> ownName;
    auto take = [&](const std::string& own, const std::string& game) {
        ownName[game] = own;
        auto kept = std::find_if(pack.own.begin(), pack.own.end(), [&](const auto& f) { return f.first == own; });
        if (kept != pack.own.end()) {
            pack.files[game] = kept->second;
            return;
        }
        std::string text = source.file(own, kLargestPackFile, why);
        if (!why.empty()) {
            problems.push_back(label + ": " + own + ": " + why);
            return;
        }
        pack.files[game] = text;
        pack.own.emplace_back(own, std::move(text));
    };
    for (int stage = 0; stage < kStageFileCount; ++stage)
        take(pack.info.stages[static_cast<std::size_t>(stage)], stageFileName(stage));
    for (const std::string& picture : pack.info.pictures) take(picture, picture);
    DataFolder folder;
    for (const auto& [name, text] : pack.files) folder.files[name] = text;
    for (const auto& [name, text] : pack.files)
        for (const DataFault& fault : checkDataFile(folder, name).faults)
            problems.push_back(label + ": " + ownName[fault.file] + ": " + fault.problem);
    return problems.empty();
}

std::string findPack(const std::vector<std::string>& packsFolders, std::string_view name) {
    if (!isPackName(name)) return "";
    for (const std::string& folder : packsFolders) {
        const std::string base = folder + "/" + std::string(name);
        struct stat info {};
        if (::stat(base.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return base;
        if (::stat((base + ".zip").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return base + ".zip";
    }
    for (const ListedPack& listed : listPacks(packsFolders))
        if (listed.error.empty() && listed.info.name == name) return listed.where;
    return "";
}

std::vector<ListedPack> listPacks(const std::vector<std::string>& packsFolders) {
    std::vector<ListedPack> out;
    std::set<std::string> names;
    for (const std::string& folder : packsFolders) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> entries;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            const std::string path = folder + "/" + name;
            const bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
            if (zip || isFolder(path)) entries.push_back(name);
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries) {
            ListedPack listed;
            listed.where = folder + "/" + entry;
            PackSource source(listed.where);
            if (!readInfo(source, listed.info, listed.error)) listed.info.name = entry;
            if (!names.insert(listed.info.name).second) continue;  // the player's own goes first
            out.push_back(std::move(listed));
        }
    }
    return out;
}

std::string packLine(const ListedPack& pack) {
    if (!pack.error.empty()) return pack.info.name + ": cannot be played: " + pack.error + " (" + pack.where + ")";
    return pack.info.name + " " + pack.info.version + ", by " + pack.info.author + ": " + pack.info.description;
}

}  // namespace boppler
