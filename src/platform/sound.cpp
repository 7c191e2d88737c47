// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker: single tones and the music strings of the warning tune.
//
// Sound starts in foreground mode, where a tone first waits for all earlier sound to end;
// the music command MB switches the rest of the run to background mode, where sounds are
// only queued, and the caller waits only while the queue is full.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/platform.h"

namespace boppler {
namespace {

// Tone durations come in steps of about 1/400 second.
constexpr std::int64_t kToneStep = 2983;  // PIT units

std::int64_t pitUnits(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kPitHz)); }

}  // namespace

void Platform::waitForQueueRoom() {
    while (!queuedEnds_.empty() && queuedEnds_.front() <= now_) queuedEnds_.pop_front();
    while (static_cast<int>(queuedEnds_.size()) >= kBackgroundQueueLimit) {
        advanceTo(queuedEnds_.front());
        while (!queuedEnds_.empty() && queuedEnds_.front() <= now_) queuedEnds_.pop_front();
    }
}

void Platform::queueSound(int hertz, std::int64_t duration) {
    if (duration <= 0) return;
    if (background_) {
        waitForQueueRoom();
    } else {
        advanceTo(soundEnd_);
    }
    std::int64_t start = std::max(now_, soundEnd_);
    soundEnd_ = start + duration;
    if (background_) queuedEnds_.push_back(soundEnd_);
    const ToneRecord record{start, hertz, duration};
    if (options_.keepTones) toneLog_.push_back(record);
    if (options_.onTone) options_.onTone(record);
    device_.startSound(start, hertz, duration);
}

void Platform::queueRest(std::int64_t duration) {
    if (duration <= 0) return;
    if (!background_) advanceTo(soundEnd_);
    soundEnd_ = std::max(now_, soundEnd_) + duration;
}

void Platform::tone(double hertz, double ticks) {
    activity();
    long long hz = roundHalfEven(hertz);
    if (hz < 37 || hz > 32767 || !(ticks >= 0) || ticks > 65535) fatal(kIllegalFunctionCall, "tone");
    auto steps = static_cast<std::int64_t>(std::llround(ticks * kPitPerTick / kToneStep));
    queueSound(static_cast<int>(hz), steps * kToneStep);
}

namespace {

// The state of one music string as it is read.
struct MusicReader {
    std::string_view text;
    std::size_t pos = 0;

    void skipSpaces() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    bool done() {
        skipSpaces();
        return pos >= text.size();
    }
    char take() {
        skipSpaces();
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos++])));
    }
    char peek() {
        skipSpaces();
        return pos < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos]))) : '\0';
    }
    // A number after a command, or -1 when none follows.
    int number() {
        skipSpaces();
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return -1;
        int v = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && v < 100000)
            v = v * 10 + (text[pos++] - '0');
        return v;
    }
    int dots() {
        int n = 0;
        while (peek() == '.') {
            take();
            ++n;
        }
        return n;
    }
};

}  // namespace

void Platform::playTune(std::string_view music) {
    activity();
    MusicReader in{music};
    int octave = 4, length = 4, tempo = 120;
    double sounding = 7.0 / 8.0;
    auto bad = [&] { fatal(kIllegalFunctionCall, "playTune"); };
    auto noteSeconds = [&](int len, int dots) {
        double s = (4.0 / len) * (60.0 / tempo);
        for (double d = 0.5; dots > 0; --dots, d /= 2) s += (4.0 / len) * (60.0 / tempo) * d;
        return s;
    };
    auto playNote = [&](int semitone, int len, int dots) {
        double seconds = noteSeconds(len, dots);
        double hertz = 440.0 * std::pow(2.0, (semitone - 33) / 12.0);
        std::int64_t on = pitUnits(seconds * sounding);
        queueSound(static_cast<int>(roundHalfEven(hertz)), on);
        queueRest(pitUnits(seconds) - on);
    };
    static constexpr int kNoteSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    while (!in.done()) {
        char c = in.take();
        if (c == 'M') {
            char m = in.done() ? '\0' : in.take();
            if (m == 'B') background_ = true;
            else if (m == 'F') background_ = false;
            else if (m == 'N') sounding = 7.0 / 8.0;
            else if (m == 'L') sounding = 1.0;
            else if (m == 'S') sounding = 3.0 / 4.0;
            else bad();
        } else if (c == 'T') {
            int v = in.number();
            if (v < 32 || v > 255) bad();
            tempo = v;
        } else if (c == 'L') {
            int v = in.number();
            if (v < 1 || v > 64) bad();
            length = v;
        } else if (c == 'O') {
            int v = in.number();
            if (v < 0 || v > 6) bad();
            octave = v;
        } else if (c == '<') {
            octave = std::max(0, octave - 1);
        } else if (c == '>') {
            octave = std::min(6, octave + 1);
        } else if (c >= 'A' && c <= 'G') {
            int semitone = octave * 12 + kNoteSemitones[c - 'A'];
            char accidental = in.peek();
            if (accidental == '#' || accidental == '+') { in.take(); ++semitone; }
            else if (accidental == '-') { in.take(); --semitone; }
            int len = in.number();
            if (len == 0 || len > 64) bad();
            playNote(semitone, len < 0 ? length : len, in.dots());
        } else if (c == 'N') {
            int n = in.number();
            if (n < 0 || n > 84) bad();
            int dots = in.dots();
            if (n == 0) queueRest(pitUnits(noteSeconds(length, dots)));
            else playNote(n - 1, length, dots);
        } else if (c == 'P') {
            int len = in.number();
            if (len < 1 || len > 64) bad();
            queueRest(pitUnits(noteSeconds(len, in.dots())));
        } else {
            bad();
        }
    }

}

}  // namespace boppler
