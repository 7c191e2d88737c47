#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes every artefact of a release of the commit checked out, into dist/:
#
#   boppler-VERSION.tar.gz                the sources (git archive of the commit)
#   boppler_VERSION_ARCH.deb              the Debian package
#   boppler-VERSION-linux-ARCH.tar.gz     the installed tree, to unpack anywhere
#   boppler-VERSION-web.zip               the browser page (build-web/web/ as served)
#   SHA256SUMS                            the checksums of the four
#
# Usage: tools/release.sh [--no-web]
#
# The release is of the commit, not of the working tree: the tree must hold no changes to
# tracked files, and everything is built from the source tarball itself, unpacked into
# build-release/ (BOPPLER_RELEASE_BUILD names another folder; BOPPLER_DIST another dist/).
# packaging/release.conf must give the required release inputs; the script names each one
# missing and stops before it builds anything.
#
# The same commit gives the same bytes, built anywhere at any time (given the same Debian
# packages): every date is the commit's (SOURCE_DATE_EPOCH), every file's mode and owner is
# fixed, archives list their members in sorted order, gzip leaves out names and times, and
# the programs hold no trace of the folders they were built in. tests/release.sh builds a
# release twice and compares. --no-web leaves out the browser page (where emscripten is
# missing); a release should have it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
web=1
for arg in "$@"; do
    case $arg in
    --no-web) web=0 ;;
    *) echo "usage: tools/release.sh [--no-web]" >&2; exit 2 ;;
    esac
done
die() { echo "release: $*" >&2; exit 1; }
# quietly NAME COMMAND...: runs it with its output in $build/NAME.log, shown when it fails.
quietly() {
    local log=$build/$1.log
    shift
    "$@" >"$log" 2>&1 || { tail -40 "$log" >&2; die "$* failed (the whole output: $log)"; }
}
cd "$here"

# --- What is released ---------------------------------------------------------------------
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || die "not a git checkout: a release is made of a commit"
git update-index -q --refresh
git diff-index --quiet HEAD -- || die "the working tree has changes to tracked files: commit them first, a release is made of a commit"

# The required inputs, from the commit's own release.conf.
conf() { git show HEAD:packaging/release.conf | sed -En "s/^$1[ \t]*=[ \t]*(.*[^ \t])?[ \t]*\$/\1/p" | tail -1; }
missing=()
[ -n "$(conf homepage)" ] || missing+=("homepage (the project's home page)")
[ -n "$(conf screenshots)" ] || missing+=("screenshots (the address docs/title1.png, stage1.png and terminal.png are published under)")
[ -n "$(conf maintainer)" ] || missing+=("maintainer (\"Name <address>\" for the Debian package)")
if [ ${#missing[@]} -gt 0 ]; then
    echo "release: packaging/release.conf must give these before a release:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 2
fi
if [ "$web" = 1 ] && ! command -v emcmake >/dev/null; then
    die "emscripten is missing for the browser page (tools/setup.sh web), or leave the page out with --no-web"
fi

# --- The same bytes, wherever and whenever ------------------------------------------------
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
describe=$(git describe --tags --always)
jobs=$(nproc)
build=${BOPPLER_RELEASE_BUILD:-$here/build-release}
dist=${BOPPLER_DIST:-$here/dist}
for folder in "$build" "$dist"; do  # both are emptied first
    case $(cd "$here" && realpath -m "$folder") in "$here" | / | "$HOME") die "$folder: not a folder to empty" ;; esac
done
rm -rf "$build" "$dist"
mkdir -p "$build" "$dist"

# --- The sources ------------------------------------------------------------------------------
version=$(git show HEAD:CMakeLists.txt | sed -En 's/^project\(boppler VERSION ([0-9.]+).*/\1/p')
[ -n "$version" ] || die "no version in CMakeLists.txt's project()"
source=boppler-$version
# Whatever this user's git says of line endings or file modes in archives.
git -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 archive --format=tar --prefix="$source/" HEAD |
    gzip -9n >"$dist/$source.tar.gz"
tar -xzf "$dist/$source.tar.gz" -C "$build"
src=$build/$source
echo "release: $source.tar.gz of $describe"

# --- The programs and their packages ----------------------------------------------------
# Only what the packages hold is built: the tests and the other tools are not released.
quietly configure cmake -S "$src" -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DBOPPLER_TESTS=OFF \
    -DBOPPLER_BENCH=OFF -DBOPPLER_REPRODUCIBLE=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    "-DBOPPLER_VERSION_DESCRIBE=$describe"
built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/native/CMakeCache.txt")
[ "$built" = "$version" ] || die "the build says version $built, CMakeLists.txt $version"
quietly build cmake --build "$build/native" -j"$jobs" --target boppler bopasset boppler_install_files
quietly cpack cpack --config "$build/native/CPackConfig.cmake" -G "DEB;TGZ" -B "$build/packages"
cp "$build/packages"/boppler_"$version"_*.deb "$build/packages"/boppler-"$version"-linux-*.tar.gz "$dist/"
echo "release: the .deb and the .tar.gz"

# --- The browser page -------------------------------------------------------------------------
# A zip of what the page build leaves in web/, precompressed files as they are (stored, not
# squeezed twice), every member dated at the commit, readable by all, in sorted order.
if [ "$web" = 1 ]; then
    export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # Debian's emscripten finds acorn there
    quietly web-configure emcmake cmake -S "$src" -B "$build/web" -DBOPPLER_WEB=ON -DCMAKE_BUILD_TYPE=Release
    quietly web-build cmake --build "$build/web" -j"$jobs"
    python3 - "$build/web/web" "$dist/$source-web.zip" "$source-web" <<'PY'
import os, sys, time, zipfile
folder, out, prefix = sys.argv[1:]
when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip dates start in 1980
names = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files)
with zipfile.ZipFile(out, "w") as z:
    for name in names:
        info = zipfile.ZipInfo(prefix + "/" + name, when)
        info.create_system = 3  # unix, so that the mode below is read
        info.external_attr = 0o100644 << 16
        packed = name.endswith((".gz", ".br"))
        info.compress_type = zipfile.ZIP_STORED if packed else zipfile.ZIP_DEFLATED
        with open(os.path.join(folder, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=None if packed else 9)
PY
    echo "release: $source-web.zip"
fi

(cd "$dist" && sha256sum -- boppler* >SHA256SUMS)
echo "release: in $dist:"
(cd "$dist" && ls -l)
