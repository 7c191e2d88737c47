// SPDX-License-Identifier: GPL-2.0-or-later
// Floating-point numbers as the shortest text that reads back as the same number, and
// decimal text read back, correctly rounded: what std::to_chars and std::from_chars do.
// The browser build's C++ library has neither for floating point, so it takes the
// portable forms below instead, built on snprintf and strtod; they are built everywhere,
// so that the tests hold them to the standard ones natively.
#pragma once

#include <string>
#include <string_view>

namespace boppler {

// The fewest digits that read back as `v`, fixed or scientific, whichever is shorter
// (std::to_chars with no format). For finite numbers: the caller names infinities and NaN
// itself. Used by the run's JSON report (app/runner.cpp).
std::string shortestText(float v);
std::string shortestText(double v);

// `text`, which holds only digits and at most one point, as the nearest double; false when
// it does not read whole or falls out of range. Used by the key scripts' times
// (platform/recording.cpp).
bool readDecimal(std::string_view text, double& value);

// The browser build's forms of the two, on snprintf and strtod.
std::string shortestTextPortable(float v);
std::string shortestTextPortable(double v);
bool readDecimalPortable(std::string_view text, double& value);

}  // namespace boppler
