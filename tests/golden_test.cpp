// SPDX-License-Identifier: GPL-2.0-or-later
// Golden replays: whole games on the shipped data, replayed through the program as a user
// runs it, their state dump, tone log and screenshot compared with the ones they gave when
// they were made. Any change of play, timing, sound or picture shows up here first.
//
// tests/golden/NAME.keys is a key script; beside it NAME.state.json, NAME.tones and
// NAME.screen.sha256 hold what the replay must give. Header lines of the script:
//   # clock SECONDS                  the time of day the replay starts at (default 43200)
//   # expect [at SECONDS] CLAIM...   what the scenario shows, checked in the state dump of
//                                    the whole replay, or of the replay cut off at SECONDS
// A claim is FIELD=VALUE (the dump's text, strings in quotes), FIELD<NUMBER or
// FIELD>NUMBER. Claims hold the point of a scenario, so a regeneration after a deliberate
// change cannot quietly turn it into a replay that shows nothing.
//
// Below its header and keys, each script ends in the lines its replay records (the rules
// version, the data files, the checkpoints, the result), so that `boppler --verify` checks
// it like any recording. tests/golden/rules.txt is their ledger: for every rules version,
// the digest of each replay's checkpoints and result. A replay whose play changed under
// the same rules version fails until the version (kRulesVersion) is raised.
//
// With BOPPLER_UPDATE_GOLDEN=1 in the environment the expected files and the recorded lines
// are written instead of compared (tools/update-golden.sh), and the ledger gains the lines
// it lacks; the claims are still checked, and so is the ledger's word for the rules version.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/game.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(BOPPLER_SOURCE_DIR) / "tests" / "golden";
const fs::path kLedger = kGolden / "rules.txt";
// Where a script's recorded lines begin; everything from here on is written by the update.
const std::string kRecordedMark = "# --- recorded by tools/update-golden.sh: the replay's own lines ---";
const fs::path kShippedData = fs::path(BOPPLER_SOURCE_DIR) / "data";

// --- Files and runs ---------------------------------------------------------------------

using boppler::fixture::slurp;
using boppler::fixture::spit;

std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Claim {
    std::optional<double> at;  // cut the replay off here; none: the whole replay
    std::string field;
    char op = '=';
    std::string value;
};

struct Replay {
    std::string name;
    fs::path keys;
    std::optional<std::string> clock;
    std::vector<Claim> claims;
    std::vector<std::string> badLines;
};

// A claim token: FIELD=VALUE, FIELD<NUMBER or FIELD>NUMBER.
bool parseClaim(const std::string& token, std::optional<double> at, Claim& claim) {
    std::size_t op = token.find_first_of("=<>");
    if (op == 0 || op == std::string::npos || op + 1 == token.size()) return false;
    claim = {at, token.substr(0, op), token[op], token.substr(op + 1)};
    return true;
}

void readHeader(Replay& r) {
    std::istringstream in(slurp(r.keys));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("# clock ", 0) == 0 && !r.clock) r.clock = line.substr(8);
        if (line.rfind("# expect ", 0) != 0) continue;
        std::istringstream words(line.substr(9));
        std::string word;
        std::optional<double> at;
        while (words >> word) {
            if (word == "at" && !at && words >> word) {
                at = std::strtod(word.c_str(), nullptr);
                continue;
            }
            Claim c;
            if (parseClaim(word, at, c)) r.claims.push_back(c);
            else r.badLines.push_back(line);
        }
    }
}

std::vector<Replay> goldenReplays() {
    std::vector<Replay> replays;
    if (!fs::is_directory(kGolden)) return replays;
    for (const auto& entry : fs::directory_iterator(kGolden)) {
        if (entry.path().extension() != ".keys") continue;
        Replay r;
        r.name = entry.path().stem().string();
        r.keys = entry.path();
        readHeader(r);
        replays.push_back(r);
    }
    std::sort(replays.begin(), replays.end(), [](const Replay& a, const Replay& b) { return a.name < b.name; });
    return replays;
}

struct Reports {
    int status = -1;
    std::string errors;
    std::string state;
    std::string tones;
    std::string screenDigest;
};

// A folder of its own for every run, holding a copy of the shipped data whose high score
// file starts at 0: a best score left behind by playing in data/ must not change a replay.
class Scratch {
public:
    explicit Scratch(const std::string& name) {
        static int n = 0;
        path_ = fs::temp_directory_path() /
                ("boppler-golden-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
        fs::copy(kShippedData, path_ / "data", fs::copy_options::recursive);
        spit(path_ / "data" / "hiscore.bpl", "0\r\n");
    }
    ~Scratch() {
        if (keep_) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    fs::path path_;
    bool keep_ = false;
};

Reports replay(const Replay& r, Scratch& dir, std::optional<double> maxSeconds = std::nullopt) {
    const fs::path& d = dir.path();
    std::string cmd = std::string(BOPPLER_BINARY) + " --headless --data " + quoted(d / "data") + " --keys " +
                      quoted(r.keys) + " --dump-state " + quoted(d / "state.json") + " --tone-log " +
                      quoted(d / "tones") + " --screenshot " + quoted(d / "screen.png");
    if (r.clock) cmd += " --clock " + *r.clock;
    if (maxSeconds) cmd += " --max-seconds " + std::to_string(*maxSeconds);
    cmd += " </dev/null 2>" + quoted(d / "stderr");
    int raw = std::system(cmd.c_str());
    Reports out;
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    out.errors = slurp(d / "stderr");
    out.state = slurp(d / "state.json");
    out.tones = slurp(d / "tones");
    out.screenDigest = boppler::hexDigest(boppler::sha256(slurp(d / "screen.png"))) + "\n";
    return out;
}

// Where two texts part, line by line, as a reader wants to see it.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string el, al;
    for (int line = 1;; ++line) {
        bool moreE = static_cast<bool>(std::getline(e, el));
        bool moreA = static_cast<bool>(std::getline(a, al));
        if (!moreE && !moreA) return "";
        if (moreE && moreA && el == al) continue;
        std::string where = "line " + std::to_string(line) + ": ";
        if (!moreE) return where + "expected the end, got '" + al + "'";
        if (!moreA) return where + "expected '" + el + "', got the end";
        return where + "expected '" + el + "', got '" + al + "'";
    }
}

// The text of one field of a state dump, as it stands after the colon.
std::optional<std::string> dumpField(const std::string& json, const std::string& field) {
    std::string key = "\"" + field + "\": ";
    std::size_t at = json.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::size_t from = at + key.size();
    std::size_t to = json.find('\n', from);
    std::string v = json.substr(from, to - from);
    if (!v.empty() && v.back() == ',') v.pop_back();
    return v;
}

// Empty when the claim holds, else what went wrong.
std::string checkClaim(const Claim& c, const std::string& json) {
    std::optional<std::string> v = dumpField(json, c.field);
    if (!v) return "no field '" + c.field + "' in the state dump";
    bool holds = c.op == '=' ? *v == c.value
               : c.op == '<' ? std::strtod(v->c_str(), nullptr) < std::strtod(c.value.c_str(), nullptr)
                             : std::strtod(v->c_str(), nullptr) > std::strtod(c.value.c_str(), nullptr);
    if (holds) return "";
    return c.field + " is " + *v + ", not " + c.op + c.value;
}

bool updating() {
    const char* v = std::getenv("BOPPLER_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// --- The recorded lines and their ledger ---------------------------------------------------

std::string beforeRecorded(const std::string& script) { return script.substr(0, script.find(kRecordedMark)); }

// The lines of a recording that hold the play: its checkpoints and its result.
std::string playLines(const std::string& recording) {
    std::istringstream in(recording);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# check ", 0) == 0 || line.rfind("# result ", 0) == 0) out += line + "\n";
    return out;
}

// The replay's own lines, as a headless --record of the script gives them.
std::string recordedLines(const Replay& r, Scratch& dir) {
    const fs::path record = dir.path() / "recorded.keys";
    std::string cmd = std::string(BOPPLER_BINARY) + " --headless --data " + quoted(dir.path() / "data") + " --keys " +
                      quoted(r.keys) + " --record " + quoted(record);
    if (r.clock) cmd += " --clock " + *r.clock;
    cmd += " </dev/null >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    std::istringstream in(slurp(record));
    std::string out = kRecordedMark + "\n";
    for (std::string line; std::getline(in, line);)
        for (const char* word : {"# rules ", "# limit ", "# best score ", "# data ", "# check ", "# result "})
            if (line.rfind(word, 0) == 0) out += line + "\n";
    return out;
}

// "RULES NAME DIGEST" lines, comments skipped.
std::map<std::pair<int, std::string>, std::string> readLedger() {
    std::map<std::pair<int, std::string>, std::string> ledger;
    std::istringstream in(slurp(kLedger));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int rules = 0;
        std::string name, digest;
        if (words >> rules >> name >> digest) ledger[{rules, name}] = digest;
    }
    return ledger;
}

// What the script's `# rules` line says; 0 when it has none.
int scriptRules(const std::string& script) {
    std::size_t at = script.find("\n# rules ");
    return at == std::string::npos ? 0 : std::atoi(script.c_str() + at + 9);
}

// --- The suite --------------------------------------------------------------------------

// gtest names a failing case by its parameter.
void PrintTo(const Replay& r, std::ostream* out) { *out << r.keys.filename().string(); }

class GoldenReplay : public ::testing::TestWithParam<Replay> {};

TEST_P(GoldenReplay, GivesTheExpectedStateTonesAndScreen) {
    const Replay& r = GetParam();
    ASSERT_TRUE(r.badLines.empty()) << r.keys << ": cannot read the claim line '" << r.badLines[0] << "'";
    Scratch dir(r.name);
    Reports got = replay(r, dir);
    ASSERT_EQ(got.status, 0) << r.keys << " ended with status " << got.status << ": " << got.errors;

    struct Report {
        const char* suffix;
        const std::string& actual;
    } reports[] = {
        {".state.json", got.state},
        {".tones", got.tones},
        {".screen.sha256", got.screenDigest},
    };
    for (const Report& report : reports) {
        fs::path expectedFile = kGolden / (r.name + report.suffix);
        if (updating()) {
            spit(expectedFile, report.actual);
            continue;
        }
        ASSERT_TRUE(fs::exists(expectedFile)) << expectedFile << " is missing: run tools/update-golden.sh";
        std::string diff = firstDifference(slurp(expectedFile), report.actual);
        if (!diff.empty()) dir.keep();
        EXPECT_TRUE(diff.empty()) << r.name << report.suffix << " differs at " << diff
                            << "\n(this run's reports are in " << dir.path() << ")";
    }
}

TEST_P(GoldenReplay, ShowsWhatItClaims) {
    const Replay& r = GetParam();
    if (r.claims.empty()) GTEST_SKIP() << r.keys << " has no '# expect' line saying what it shows";
    std::optional<double> cut;
    std::string json;
    bool first = true;
    for (const Claim& c : r.claims) {
        if (first || c.at != cut) {
            Scratch dir(r.name);
            cut = c.at;
            json = replay(r, dir, cut).state;
            first = false;
        }
        std::ostringstream when;
        if (c.at) when << "at " << *c.at << " s";
        else when << "at the end";
        std::string broken = checkClaim(c, json);
        EXPECT_TRUE(broken.empty()) << r.name << ", " << when.str() << ": " << broken;
    }
}

// Every golden replay is a recording --verify holds, made under this program's rules; its
// play is the ledger's for those rules. A change of play must raise the rules version.
TEST_P(GoldenReplay, VerifiesUnderTheLedgersRules) {
    const Replay& r = GetParam();
    Scratch dir(r.name);
    if (updating()) {
        std::string lines = recordedLines(r, dir);
        ASSERT_FALSE(lines.empty()) << r.keys << ": the headless --record of it failed";
        spit(r.keys, beforeRecorded(slurp(r.keys)) + lines);
    }
    const std::string script = slurp(r.keys);
    ASSERT_NE(script.find(kRecordedMark), std::string::npos)
        << r.keys << " has no recorded lines: run tools/update-golden.sh";
    ASSERT_EQ(scriptRules(script), boppler::kRulesVersion)
        << r.keys << " was made under rules " << scriptRules(script) << ", not this program's "
        << boppler::kRulesVersion << ": run tools/update-golden.sh";

    const std::string digest = boppler::hexDigest(boppler::sha256(playLines(script)));
    auto ledger = readLedger();
    auto entry = ledger.find({boppler::kRulesVersion, r.name});
    if (updating() && entry == ledger.end()) {
        std::string text = slurp(kLedger);
        spit(kLedger, text + std::to_string(boppler::kRulesVersion) + " " + r.name + " " + digest + "\n");
    } else {
        ASSERT_NE(entry, ledger.end()) << kLedger << " has no line for " << r.name << " under rules "
                                       << boppler::kRulesVersion << ": run tools/update-golden.sh";
        EXPECT_EQ(entry->second, digest)
            << "the play of " << r.name << " changed under rules " << boppler::kRulesVersion
            << ": raise kRulesVersion (src/game/game.h), then run tools/update-golden.sh";
    }

    const fs::path verdict = dir.path() / "verdict";
    std::string cmd = std::string(BOPPLER_BINARY) + " --verify " + quoted(r.keys) + " --data " +
                      quoted(dir.path() / "data") + " </dev/null >" + quoted(verdict) + " 2>&1";
    const int raw = std::system(cmd.c_str());
    const std::string said = slurp(verdict);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << said;
    EXPECT_EQ(said.rfind("verified: ", 0), 0u) << said;
}

std::string testName(const ::testing::TestParamInfo<Replay>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenReplay, ::testing::ValuesIn(goldenReplays()), testName);

TEST(GoldenSuite, HasItsReplays) {
    EXPECT_GE(goldenReplays().size(), 1u) << "no tests/golden/*.keys found";
}

}  // namespace
