// SPDX-License-Identifier: GPL-2.0-or-later
// tonecheck: finds the steady tones in a raw recording of the speaker (signed 16-bit mono,
// native byte order, as SDL's disk audio driver writes it) and checks that expected ones
// are there.
//
//   tonecheck [--rate HZ] [--min-ms MS] [--expect F1,F2,...] [--sequence] FILE
//
// A square wave crosses zero twice a period, so the distance between crossings tells the
// frequency; a run of crossings at the same distance is one tone. Every tone found is
// printed as "START_MS LENGTH_MS HERTZ". With --expect, each frequency must be found
// (within 2 %) in a tone of at least --min-ms; with --sequence, as tones that follow one
// another in the order given. Exit status: 0 all found, 1 something missing, 2 bad use.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Tone {
    double startMs = 0;
    double lengthMs = 0;
    double hertz = 0;
};

struct Options {
    double rate = 48000;
    double minMs = 3;
    std::vector<double> expected;
    bool sequence = false;
    std::string file;
};

constexpr double kTolerance = 0.02;
// Tones closer together than this count as following one another.
constexpr double kGapMs = 2.0;

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "tonecheck: %s\nusage: tonecheck [--rate HZ] [--min-ms MS] "
                         "[--expect F1,F2,...] [--sequence] FILE\n", message.c_str());
    std::exit(2);
}

double positiveNumber(const std::string& text, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0))
        usage(std::string(what) + " needs a positive number, not '" + text + "'");
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--rate") {
            o.rate = positiveNumber(value(), "--rate");
        } else if (a == "--min-ms") {
            o.minMs = positiveNumber(value(), "--min-ms");
        } else if (a == "--expect") {
            std::stringstream list(value());
            std::string item;
            while (std::getline(list, item, ','))
                o.expected.push_back(positiveNumber(item, "--expect"));
        } else if (a == "--sequence") {
            o.sequence = true;
        } else if (!a.empty() && a[0] == '-') {
            usage("unknown option '" + a + "'");
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            usage("one file only");
        }
    }
    if (o.file.empty())
        usage("no file named");
    return o;
}

std::vector<std::int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        usage("cannot read '" + path + "'");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v;
        static_assert(sizeof v == 2);
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        samples[i] = v;
    }
    return samples;
}

// Sample positions where the wave changes sign; silence (zeros) changes nothing.
std::vector<long> crossings(const std::vector<std::int16_t>& samples) {
    std::vector<long> at;
    int sign = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int s = (samples[i] > 0) - (samples[i] < 0);
        if (s == 0)
            continue;
        if (sign != 0 && s != sign)
            at.push_back(static_cast<long>(i));
        sign = s;
    }
    return at;
}

bool fits(double halfPeriod, double mean) {
    return std::fabs(halfPeriod - mean) <= std::max(1.5, 0.08 * mean);
}

// Runs of crossings at a steady distance. A run holds at least four half periods, so that
// the odd crossing of a ramp or a change of tone is not taken for a tone.
std::vector<Tone> findTones(const std::vector<long>& at, double rate) {
    std::vector<Tone> tones;
    std::size_t first = 0;  // crossing that opens the current run
    auto close = [&](std::size_t last) {
        const std::size_t halves = last - first;
        if (halves < 4)
            return;
        const double span = static_cast<double>(at[last] - at[first]);
        tones.push_back(Tone{1000.0 * static_cast<double>(at[first]) / rate, 1000.0 * span / rate,
                             rate * static_cast<double>(halves) / (2.0 * span)});
    };
    for (std::size_t i = 2; i < at.size(); ++i) {
        if (i - first < 2)
            continue;  // the first half period of a run sets its pace
        const double mean = static_cast<double>(at[i - 1] - at[first]) /
                            static_cast<double>(i - 1 - first);
        if (fits(static_cast<double>(at[i] - at[i - 1]), mean))
            continue;
        close(i - 1);
        first = i - 1;
    }
    if (!at.empty())
        close(at.size() - 1);
    return tones;
}

bool near(double hertz, double wanted) { return std::fabs(hertz - wanted) <= kTolerance * wanted; }

bool foundEach(const std::vector<Tone>& tones, const Options& o) {
    bool all = true;
    for (double wanted : o.expected) {
        bool found = false;
        for (const Tone& t : tones)
            found = found || (t.lengthMs >= o.minMs && near(t.hertz, wanted));
        if (!found) {
            std::fprintf(stderr, "tonecheck: no tone of %g Hz lasting %g ms or more\n", wanted, o.minMs);
            all = false;
        }
    }
    return all;
}

bool foundSequence(const std::vector<Tone>& tones, const Options& o) {
    for (std::size_t i = 0; i + o.expected.size() <= tones.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; match && k < o.expected.size(); ++k) {
            const Tone& t = tones[i + k];
            match = t.lengthMs >= o.minMs && near(t.hertz, o.expected[k]);
            if (match && k > 0) {
                const Tone& before = tones[i + k - 1];
                match = t.startMs - (before.startMs + before.lengthMs) <= kGapMs;
            }
        }
        if (match)
            return true;
    }
    std::fprintf(stderr, "tonecheck: the tones do not follow one another as expected\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const std::vector<Tone> tones = findTones(crossings(readSamples(o.file)), o.rate);
    for (const Tone& t : tones)
        std::printf("%.1f %.1f %.0f\n", t.startMs, t.lengthMs, t.hertz);
    if (o.expected.empty())
        return 0;
    const bool ok = o.sequence ? foundSequence(tones, o) : foundEach(tones, o);
    return ok ? 0 : 1;
}
