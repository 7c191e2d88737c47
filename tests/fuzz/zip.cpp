// SPDX-License-Identifier: GPL-2.0-or-later
// The zip reader a stage pack is read with, over any bytes, and the pack.ini it holds.
// The reader never crashes and never takes more than its limits; what it passes has plain
// names inside the archive, and reads back the same through the writer.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "maze/maze.h"
#include "packs/pack.h"
#include "packs/zip.h"

using namespace boppler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    // Small limits, so that the fuzzer meets them.
    const ZipLimits limits{1u << 20, 16, 64u << 10, 256u << 10};
    std::vector<ZipMember> members;
    std::string error;
    if (!readZip(archive, members, error, limits)) {
        if (error.empty()) fuzz::broken("a refusal without a reason");
        return 0;
    }
    std::size_t total = 0;
    for (const ZipMember& m : members) {
        const std::string inside = "/" + m.name + "/";
        if (m.name.front() == '/' || inside.find("/../") != std::string::npos) fuzz::broken("a member named out of the archive");
        if (m.name.find('\\') != std::string::npos) fuzz::broken("a backslash in a member's name");
        if (m.data.size() > limits.member) fuzz::broken("a member over its limit");
        total += m.data.size();
        PackInfo info;
        if (m.name == kPackIni) readPackIni(m.data, info, error);
    }
    if (total > limits.total) fuzz::broken("members over their limit together");
    std::vector<ZipMember> again;
    if (!readZip(writeZip(members), again, error) || again != members) fuzz::broken("the writer's archive reads back otherwise");
    return 0;
}
