// SPDX-License-Identifier: GPL-2.0-or-later
// Numbers as text and text as numbers: the decimal form the game prints, the "###,###"
// picture, and the reader of the data files' numbers.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/numbertext.h"
#include "platform/platform.h"

namespace boppler {

long long roundHalfEven(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding mode sends halves to even
    if (r >= 9.0e18) return 9000000000000000000LL;
    if (r <= -9.0e18) return -9000000000000000000LL;
    return static_cast<long long>(r);
}

Colour colourOf(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(std::nearbyint(v), 256.0);
    if (m < 0) m += 256.0;
    return static_cast<Colour>(m);
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string numberText(float value) {
    std::string sign = value < 0 ? "-" : " ";
    if (std::isnan(value)) return " NAN";
    if (std::isinf(value)) return sign + "INF";
    double a = std::fabs(static_cast<double>(value));
    if (a == 0) return " 0";

    // Seven significant digits, then the form that shows them best.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", a);
    std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 6);
    int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int n = static_cast<int>(digits.size());
    int lastPower = exponent - (n - 1);

    std::string body;
    if (exponent >= 7 || lastPower < -7) {
        body = digits.substr(0, 1);
        if (n > 1) body.append(".").append(digits, 1);
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        body += e;
    } else if (exponent >= 0) {
        std::string whole = digits.substr(0, std::min(n, exponent + 1));
        whole.append(static_cast<std::size_t>(exponent + 1 - static_cast<int>(whole.size())), '0');
        body = whole;
        if (n > exponent + 1) body.append(".").append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
        body.assign(".").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
    return sign + body;
}

namespace {

// A whole number with commas between groups of three digits.
std::string groupedDigits(std::string digits) {
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return out;
}

std::string wholeDigits(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(std::nearbyint(v)));
    return buf;
}

}  // namespace

std::string formatUsing(std::string_view picture, double value) {
    std::size_t start = picture.find('#');
    if (start == std::string_view::npos) return std::string(picture);
    std::size_t end = start;
    while (end < picture.size() && (picture[end] == '#' || picture[end] == ',')) ++end;
    std::string_view field = picture.substr(start, end - start);
    bool commas = field.find(',') != std::string_view::npos;

    std::string text = "0";
    if (std::isfinite(value)) {
        text = wholeDigits(value);
        if (commas) text = groupedDigits(text);
        if (std::nearbyint(value) < 0) text.insert(text.begin(), '-');
    } else {
        text = value < 0 ? "-INF" : "INF";
    }
    if (text.size() > field.size())
        text.insert(text.begin(), '%');  // too wide: shown whole behind a percent sign
    else
        text = std::string(field.size() - text.size(), ' ') + text;
    return std::string(picture.substr(0, start)) + text + std::string(picture.substr(end));
}

namespace {

// Significant digits kept of a field's number. No single (nor double) lies closer to a
// rounding boundary than this many digits can tell, so the digits beyond only matter as
// "something more than zero", which one extra 1 stands for: the field reads exactly as if
// it were kept whole, in bounded memory however long it is.
constexpr std::size_t kKeptDigits = 800;
// An exponent this large already means an infinity or a zero; larger ones are held at it.
constexpr long long kExponentLimit = 1000000000000000LL;

bool skipped(char c) { return c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The leading decimal number of a field (sign, digits, point, exponent), taken as its
// characters arrive; whatever follows the number is ignored. 0 when there is none.
void NumberReader::Field::add(char c) {
    switch (part) {
    case Part::Start:
        part = Part::Whole;
        if (c == '+' || c == '-') {
            negative = c == '-';
            return;
        }
        [[fallthrough]];
    case Part::Whole:
        if (isDigit(c)) {
            anyDigit = true;
            if (digits.empty() && c == '0') return;
            if (digits.size() < kKeptDigits) {
                digits += c;
            } else {
                ++scale;
                inexact |= c != '0';
            }
            return;
        }
        if (c == '.') {
            part = Part::Fraction;
            return;
        }
        break;
    case Part::Fraction:
        if (isDigit(c)) {
            anyDigit = true;
            if (digits.size() < kKeptDigits) {
                if (!digits.empty() || c != '0') digits += c;
                --scale;
            } else {
                inexact |= c != '0';
            }
            return;
        }
        break;
    case Part::ExponentStart:
        if (c == '+' || c == '-') {
            exponentNegative = c == '-';
            part = Part::ExponentSign;
            return;
        }
        [[fallthrough]];
    case Part::ExponentSign:
    case Part::Exponent:
        if (isDigit(c)) {
            part = Part::Exponent;
            exponentDigits = true;
            exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
            return;
        }
        part = Part::Done;
        return;
    case Part::Done:
        return;
    }
    // After the digits: an exponent may follow, but only a number with digits has one.
    part = anyDigit && (c == 'e' || c == 'E' || c == 'd' || c == 'D') ? Part::ExponentStart : Part::Done;
}

float NumberReader::Field::value() const {
    if (!anyDigit) return 0.0f;
    if (digits.empty()) return negative ? -0.0f : 0.0f;
    long long power = scale + (exponentDigits ? (exponentNegative ? -exponent : exponent) : 0);
    std::string text = negative ? "-" : "";
    text += digits;
    if (inexact) {
        text += '1';
        --power;
    }
    // Far enough out, every such number is an infinity or a zero.
    power = std::clamp(power, -100000LL, 100000LL);
    // Appended piece by piece: GCC 12 at -O2 takes "e" + to_string(...) for an overlapping copy.
    text += 'e';
    text += std::to_string(power);
    double d = std::strtod(text.c_str(), nullptr);
    // Out of single range: the nearest single, never an infinity.
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

NumberReader::NumberReader(Refill refill)
    : refill_(std::move(refill)), buffer_(std::make_unique<char[]>(kPiece)) {}

bool NumberReader::more() {
    if (pos_ < size_) return true;
    if (!refill_ || ended_) return false;
    std::ptrdiff_t n = refill_(buffer_.get(), kPiece);
    if (n <= 0) {
        ended_ = true;
        if (n < 0) error_ = errno;
        return false;
    }
    data_ = buffer_.get();
    size_ = static_cast<std::size_t>(n);
    pos_ = 0;
    return true;
}

bool NumberReader::atEnd() {
    while (more() && (data_[pos_] == ' ' || skipped(data_[pos_]))) ++pos_;
    return !more();
}

bool NumberReader::next(float& value) {
    if (atEnd()) return false;
    Field field;
    while (more()) {
        char c = data_[pos_];
        if (skipped(c)) { ++pos_; continue; }  // tabs and lone LFs end nothing
        if (c == ',') { ++pos_; break; }
        if (c == '\r') {
            ++pos_;
            if (more() && data_[pos_] == '\n') ++pos_;
            break;
        }
        if (c == ' ') {
            ++pos_;
            while (more() && (data_[pos_] == ' ' || skipped(data_[pos_]))) ++pos_;
            if (more() && data_[pos_] == ',') {
                ++pos_;
            } else if (more() && data_[pos_] == '\r') {
                ++pos_;
                if (more() && data_[pos_] == '\n') ++pos_;
            }
            break;
        }
        field.add(c);
        ++pos_;
    }
    value = field.value();
    return true;
}

// --- Shortest text, and decimal text read -----------------------------------------------

namespace {

template <typename T>
std::string shortestDigits(T v) {
    char buf[64];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, static_cast<double>(v));
        if (static_cast<T>(std::strtod(buf, nullptr)) != v) continue;
        const std::string scientific = buf;
        const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exponent), static_cast<double>(v));
        std::string fixed = buf;
        std::string sci = scientific;
        const auto e = sci.find('e');
        auto mantissaEnd = e;
        if (sci.find('.') < e) {
            while (sci[mantissaEnd - 1] == '0') --mantissaEnd;
            if (sci[mantissaEnd - 1] == '.') --mantissaEnd;
        }
        sci = sci.substr(0, mantissaEnd) + sci.substr(e);
        return fixed.size() <= sci.size() ? fixed : sci;
    }
    std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(v));
    return buf;
}

#if !defined(__EMSCRIPTEN__)
template <typename T>
std::string charsOf(T v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}
#endif

}  // namespace

std::string shortestTextPortable(float v) { return shortestDigits(v); }
std::string shortestTextPortable(double v) { return shortestDigits(v); }

bool readDecimalPortable(std::string_view text, double& value) {
    // For digits and one point, strtod reads the same correctly rounded number.
    value = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(value);
}

#if defined(__EMSCRIPTEN__)
std::string shortestText(float v) { return shortestTextPortable(v); }
std::string shortestText(double v) { return shortestTextPortable(v); }
bool readDecimal(std::string_view text, double& value) { return readDecimalPortable(text, value); }
#else
std::string shortestText(float v) { return charsOf(v); }
std::string shortestText(double v) { return charsOf(v); }
bool readDecimal(std::string_view text, double& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}
#endif

}  // namespace boppler
