# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the package tests (after checks.sh): what every .deb of the game must pass,
# however it was built.
#
# check_deb DEB ROOT WORK: DEB unpacked in ROOT (dpkg -x), WORK a scratch folder.
#   - lintian, pedantic tags included, says nothing. A package built without the maintainer
#     release input names its developers and no address (packaging/release.conf), which
#     lintian reports as malformed in the control file and the changelog: those tags, and
#     only those, are expected of such a package.
#   - desktop-file-validate and appstreamcli validate --pedantic say nothing either, but
#     that the component ID has capitals (org.boppler.Boppler, as desktop IDs do).
#   - man --warnings has nothing to say of the manual pages.
#   - One version: the control file's, the changelog's newest entry, the metainfo's newest
#     release and NEWS.md's newest heading (SRC/NEWS.md, when SRC is set) agree.
#   - No placeholder address ships: none in any file, compressed or not, nor in the control.
check_deb() {
    local deb=$1 root=$2 work=$3 share=$2/usr/share
    local metainfo=$share/metainfo/org.boppler.Boppler.metainfo.xml

    lintian --pedantic "$deb" 2>/dev/null | grep -E '^[EWIPX]: ' >"$work/lintian.log"
    local unexpected
    if dpkg-deb -f "$deb" Maintainer | grep -q '<'; then
        unexpected=$(cat "$work/lintian.log")
    else
        unexpected=$(grep -vE ': (malformed-contact Maintainer|syntax-error-in-debian-changelog) ' "$work/lintian.log")
        grep -q ': malformed-contact Maintainer' "$work/lintian.log" ||
            fail "lintian no longer reports the Maintainer without an address: see tests/lib/deb.sh"
    fi
    [ -z "$unexpected" ] && pass "lintian --pedantic: nothing to say of $(basename "$deb")" || fail "lintian: $unexpected"

    desktop-file-validate "$share/applications/org.boppler.Boppler.desktop" >"$work/desktop.log" 2>&1
    [ ! -s "$work/desktop.log" ] && pass "desktop-file-validate: nothing to say" ||
        fail "desktop-file-validate: $(cat "$work/desktop.log")"
    appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate failed"
    unexpected=$(grep -E '^[EWIP]: ' "$work/appstream.log" | grep -v ' cid-contains-uppercase-letter ')
    [ -z "$unexpected" ] && pass "appstreamcli validate --pedantic: nothing to act on" ||
        fail "appstreamcli: $unexpected"

    local page warnings
    for page in "$share"/man/man*/*.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] && pass "man --warnings: $(basename "$page")" || fail "man --warnings $(basename "$page"): $warnings"
    done

    local version changelog release news=""
    version=$(dpkg-deb -f "$deb" Version)
    changelog=$(zcat "$share/doc/boppler/changelog.gz" | sed -En '1s/^boppler \(([^)]*)\) .*/\1/p')
    release=$(sed -En 's/.*<release version="([^"]*)".*/\1/p' "$metainfo" | head -1)
    [ -n "${SRC:-}" ] && news=$(sed -En 's/^## ([0-9.]+) .*/\1/p' "$SRC/NEWS.md" | head -1)
    if [ "$changelog" = "$version" ] && [ "$release" = "$version" ] && [ "${news:-$version}" = "$version" ]; then
        pass "one version, $version, in the package, its changelog, its metainfo${news:+ and NEWS.md}"
    else
        fail "versions disagree: package $version, changelog $changelog, metainfo $release, NEWS.md ${news:-?}"
    fi

    mkdir -p "$work/control" && dpkg-deb -e "$deb" "$work/control"
    local found
    found=$(placeholders_in "$root" "$work/control") || fail "could not look for placeholder addresses"
    [ -z "$found" ] && pass "no placeholder address in the package" || fail "placeholder addresses in: ${found//$'\n'/, }"
}

# placeholders_in DIR...: the files under DIR that hold a placeholder address (example.org
# and the like, or a name under .example), gzipped ones read unpacked.
placeholders_in() {
    local file
    while IFS= read -r file; do
        case $file in *.gz) zcat "$file" ;; *) cat "$file" ;; esac |
            grep -aqE 'example\.(org|com|net)|\.example([^a-z0-9-]|$)' && echo "$file"
    done < <(find "$@" -type f | sort)
    return 0
}
