#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A release anyone may take. tools/release.sh, run twice on one commit from two checkouts
# in two folders, one after the other, under another umask, time zone and locale, must
# make the same bytes: the source tarball, the .deb, the .tar.gz, the browser page's zip
# and SHA256SUMS. The release holds what it says: the tarball is the commit's tree, the
# checksums check, the .deb passes what every package must (tests/lib/deb.sh) with
# lintian silent, and the addresses given are where they belong. Before any of it, the
# script must refuse a commit whose release.conf lacks the required inputs, naming each,
# and a working tree with changes.
#
# The commit released is this checkout's HEAD with its changes (to tracked files and new
# ones not ignored) and a release.conf that gives every input, made in a scratch
# repository: nothing is written to this one. Without emscripten both releases leave the browser page out, and the
# test says so.
#
# Run by ctest as: bash tests/release.sh <boppler> <source dir> <build dir>
set -uo pipefail
SRC=$2
. "$SRC/tests/lib/game.sh"
require_tools git cmake cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man python3
[ "$(git -C "$SRC" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$SRC" && pwd -P)" ] ||
    skip "$SRC is no git checkout, and a release is made of a commit"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/boppler-release-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$SRC/tests/lib/checks.sh"
. "$SRC/tests/lib/deb.sh"

# --- The commit -----------------------------------------------------------------------------
export GIT_AUTHOR_NAME="Release Test" GIT_AUTHOR_EMAIL=release-test@boppler.invalid
export GIT_COMMITTER_NAME=$GIT_AUTHOR_NAME GIT_COMMITTER_EMAIL=$GIT_AUTHOR_EMAIL GIT_CONFIG_NOSYSTEM=1
repo=$WORK/repo
git clone -q --shared --no-checkout "$SRC" "$repo" && git -C "$repo" checkout -q --detach "$(git -C "$SRC" rev-parse HEAD)" || exit 1
git -C "$SRC" diff HEAD --binary >"$WORK/changes.diff"
[ -s "$WORK/changes.diff" ] && { git -C "$repo" apply --index "$WORK/changes.diff" || exit 1; }
(cd "$SRC" && git ls-files -z --others --exclude-standard | xargs -0r cp --parents -t "$repo") || exit 1
git -C "$repo" add -A && git -C "$repo" commit -q --allow-empty -m "this checkout's changes" || exit 1
# release_conf HOMEPAGE BUGS SCREENSHOTS MAINTAINER: commits a release.conf that says so.
release_conf() {
    printf 'homepage = %s\nbugs = %s\nscreenshots = %s\nmaintainer = %s\n' "$@" >"$repo/packaging/release.conf"
    git -C "$repo" commit -q -m "release inputs: $*" packaging/release.conf --allow-empty && git -C "$repo" rev-parse HEAD
}
homepage=https://boppler.invalid/ bugs=https://boppler.invalid/bugs shots=https://boppler.invalid/screenshots
maintainer="Release Test <release-test@boppler.invalid>"
empty=$(release_conf "" "" "" "") && filled=$(release_conf "$homepage" "$bugs" "$shots" "$maintainer") || exit 1
# checkout NAME REV: a checkout of REV in $WORK/NAME. files DIR: the names in DIR, in order.
files() { (cd "$1" && LC_ALL=C ls | tr '\n' ' '); }
checkout() { git clone -q --shared --no-checkout "$repo" "$WORK/$1" && git -C "$WORK/$1" checkout -q --detach "$2"; }

# --- What it refuses ------------------------------------------------------------------------
checkout refused "$empty" || exit 1
said=$("$WORK/refused/tools/release.sh" --no-web 2>&1)
status=$?
if [ "$status" -ne 0 ] && grep -q '^  homepage ' <<<"$said" && grep -q '^  screenshots ' <<<"$said" &&
    grep -q '^  maintainer ' <<<"$said" && ! grep -q bugs <<<"$said" && [ ! -e "$WORK/refused/build-release" ]; then
    pass "no release without the required inputs, each named, and nothing built"
else
    fail "without the required inputs (status $status): $said"
fi
checkout changed "$filled" && echo "# a change" >>"$WORK/changed/NEWS.md"
if said=$("$WORK/changed/tools/release.sh" --no-web 2>&1); then
    fail "a release was made of a working tree with changes"
else
    grep -q 'changes to tracked files' <<<"$said" && pass "no release of a working tree with changes" ||
        fail "with changes in the working tree: $said"
fi

# --- Twice the same bytes -----------------------------------------------------------------
web=()
if ! command -v emcmake >/dev/null; then
    web=(--no-web)
    echo "NOTE: emscripten is not installed, so both releases leave the browser page out"
fi
checkout a "$filled" && checkout b "$filled" || exit 1
started=$SECONDS
(cd "$WORK/a" && umask 0022 && TZ=UTC LC_ALL=C.UTF-8 tools/release.sh "${web[@]}") >"$WORK/a.log" 2>&1 ||
    { cat "$WORK/a.log"; fail "the first release failed"; exit 1; }
first=$((SECONDS - started))
started=$SECONDS
(cd "$WORK/b" && umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C tools/release.sh "${web[@]}") >"$WORK/b.log" 2>&1 ||
    { cat "$WORK/b.log"; fail "the second release failed"; exit 1; }
echo "the releases took ${first} s and $((SECONDS - started)) s"

A=$WORK/a/dist B=$WORK/b/dist
if [ "$(files "$A")" != "$(files "$B")" ]; then
    fail "the two releases made different files: $(files "$A")and $(files "$B")"
else
    differ=""
    for file in $(files "$A"); do cmp -s "$A/$file" "$B/$file" || differ="$differ $file"; done
    [ -z "$differ" ] && pass "two releases, byte for byte the same: $(files "$A")" ||
        fail "the two releases differ in$differ (diffoscope $A/FILE $B/FILE tells how)"
fi

# --- What the release holds -------------------------------------------------------------------
version=$(sed -En 's/^project\(boppler VERSION ([0-9.]+).*/\1/p' "$WORK/a/CMakeLists.txt")
expected="SHA256SUMS boppler-$version-linux-$(uname -m).tar.gz"
[ ${#web[@]} -eq 0 ] && expected="$expected boppler-$version-web.zip"
expected="$expected boppler-$version.tar.gz boppler_${version}_$(dpkg --print-architecture).deb"
[ "$(files "$A")" = "$expected " ] && pass "the artefacts of $version" || fail "dist/ holds $(files "$A")"
(cd "$A" && sha256sum --quiet -c SHA256SUMS) && pass "SHA256SUMS checks" || fail "SHA256SUMS does not check"

tar -tzf "$A/boppler-$version.tar.gz" | sed -n "s|^boppler-$version/||p" | grep -v '/$' | grep . | sort >"$WORK/tarball"
git -C "$repo" ls-tree -r --name-only "$filled" | sort >"$WORK/tree"
cmp -s "$WORK/tarball" "$WORK/tree" && pass "the source tarball is the commit's tree" ||
    fail "the source tarball is not the commit's tree: $(diff "$WORK/tree" "$WORK/tarball" | head -5 | tr '\n' ' ')"

if [ ${#web[@]} -eq 0 ]; then
    python3 -c 'import sys, zipfile; names = zipfile.ZipFile(sys.argv[1]).namelist(); sys.exit(not all(sys.argv[2] + n in names for n in ("index.html", "boppler.js", "boppler.wasm", "boppler.data")))' \
        "$A/boppler-$version-web.zip" "boppler-$version-web/" && pass "the page's zip holds the page" ||
        fail "the page's zip lacks part of the page"
fi

DEB=$(ls "$A"/boppler_*.deb)
ROOT=$WORK/root
mkdir -p "$WORK/deb" && dpkg -x "$DEB" "$ROOT"
check_deb "$DEB" "$ROOT" "$WORK/deb"
metainfo=$ROOT/usr/share/metainfo/org.boppler.Boppler.metainfo.xml
if [ "$(dpkg-deb -f "$DEB" Maintainer)" = "$maintainer" ] && [ "$(dpkg-deb -f "$DEB" Homepage)" = "$homepage" ] &&
    grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" && grep -qF "<url type=\"bugtracker\">$bugs</url>" "$metainfo" &&
    [ "$(grep -c ">$shots/[a-z0-9]*\.png</image>" "$metainfo")" = 3 ] &&
    zcat "$ROOT/usr/share/doc/boppler/changelog.gz" | grep -qF " -- $maintainer  "; then
    pass "the addresses given are in the control file, the metainfo and the changelog"
else
    fail "the release inputs did not all arrive: $(dpkg-deb -f "$DEB" Maintainer Homepage | tr '\n' ' ')"
fi
got=$("$ROOT/usr/games/boppler" --version)
[ "$got" = "boppler $version (git $(git -C "$WORK/a" describe --tags --always))" ] &&
    pass "the released program names its commit: $got" || fail "the released program says '$got'"

summary "all release checks passed"
