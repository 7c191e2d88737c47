// Numbers as text and text as numbers: the decimal form the game prints, the "###,###"
// picture, and the reader of the data files' numbers.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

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

// The leading decimal number of a field: sign, digits, point, exponent. 0 when none.
float leadingNumber(const std::string& field) {
    std::size_t i = 0, n = field.size();
    std::string clean;
    if (i < n && (field[i] == '+' || field[i] == '-')) clean += field[i++];
    bool anyDigit = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(field[i]))) { clean += field[i++]; anyDigit = true; }
    if (i < n && field[i] == '.') {
        clean += field[i++];
        while (i < n && std::isdigit(static_cast<unsigned char>(field[i]))) { clean += field[i++]; anyDigit = true; }
    }
    if (!anyDigit) return 0.0f;
    if (i < n && (field[i] == 'e' || field[i] == 'E' || field[i] == 'd' || field[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exp = "e";
        if (j < n && (field[j] == '+' || field[j] == '-')) exp += field[j++];
        bool expDigit = false;
        while (j < n && std::isdigit(static_cast<unsigned char>(field[j]))) { exp += field[j++]; expDigit = true; }
        if (expDigit) clean += exp;
    }
    double d = std::strtod(clean.c_str(), nullptr);
    // Out of single range: the nearest single, never an infinity.
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

bool skipped(char c) { return c == '\t' || c == '\n'; }

}  // namespace

bool NumberReader::atEnd() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || skipped(text_[pos_]))) ++pos_;
    return pos_ >= text_.size();
}

bool NumberReader::next(float& value) {
    if (atEnd()) return false;
    std::string field;
    const std::size_t n = text_.size();
    while (pos_ < n) {
        char c = text_[pos_];
        if (skipped(c)) { ++pos_; continue; }  // tabs and lone LFs end nothing
        if (c == ',') { ++pos_; break; }
        if (c == '\r') {
            ++pos_;
            if (pos_ < n && text_[pos_] == '\n') ++pos_;
            break;
        }
        if (c == ' ') {
            ++pos_;
            while (pos_ < n && (text_[pos_] == ' ' || skipped(text_[pos_]))) ++pos_;
            if (pos_ < n && text_[pos_] == ',') {
                ++pos_;
            } else if (pos_ < n && text_[pos_] == '\r') {
                ++pos_;
                if (pos_ < n && text_[pos_] == '\n') ++pos_;
            }
            break;
        }
        field += c;
        ++pos_;
    }
    value = leadingNumber(field);
    return true;
}

}  // namespace boppler
