// SPDX-License-Identifier: GPL-2.0-or-later
// A recording of arbitrary bytes, as --verify and --watch take one in: it is read, and
// whatever reads is verified on the scratch data folder. However hostile the bytes (huge
// numbers, keys out of order, bad digests, endless lines), the reader refuses with a
// message or the verifier gives a verdict, within a bounded replay: never a crash, a hang
// or a verdict that says nothing. The same bytes are also taken as a link's packed
// recording, which unpacks into a recording's text or is refused with a reason.
#include <cstdint>
#include <string_view>

#include "app/runner.h"
#include "fuzz_support.h"
#include "frontend/runlink.h"

using namespace boppler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Recording recording;
    std::string error, unpacked;
    if (!unpackRecording(text, unpacked, error) && error.empty()) fuzz::broken("a link refused without a reason");
    if (!unpacked.empty()) readRecording(unpacked, recording, error);
    if (!readRecording(text, recording, error)) {
        if (error.empty()) fuzz::broken("a recording refused without a reason");
        return 0;
    }
    RunOptions base;
    base.dataDir = fuzz::scratch().path();
    // Two minutes of game at most: a fuzzer's input must not replay a day.
    Verdict verdict = verifyRecording(recording, base, 2200);
    const std::string_view said = verdict.line;
    const std::string_view word = verdict.verified ? "verified" : "not verified: ";
    if (said.substr(0, word.size()) != word || said.size() == word.size()) fuzz::broken("a verdict that says nothing");
    return 0;
}
