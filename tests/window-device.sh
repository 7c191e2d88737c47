#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the window device's in-process tests (gamepad, freeze while away, the picture's
# margins after a resize) on a virtual X server of their own.
#
# Run by ctest as: bash tests/window-device.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when Xvfb is missing.
set -u
SOURCE=$2
BUILD=$3
. "$SOURCE/tests/lib/game.sh"
require_tools Xvfb
. "$SOURCE/tests/lib/xvfb.sh"
start_xvfb 1024x768 || { echo "FAIL: Xvfb did not start"; exit 1; }
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "$BUILD/boppler_window_tests"
