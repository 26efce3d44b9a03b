#!/usr/bin/env bash
# The Windows Installer package of this build under Wine: scripts/make-msi makes it from
# the build's two programs and the texts the zip holds (CR LF), and scripts/msi-check
# installs, upgrades and removes it silently in the prefix BUILD_DIR/wineprefix-msi.
#   msi.sh WINDOWS_BUILD_DIR talven-unit.exe talven-cli.exe VERSION
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
version=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/talven-msi-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=$work/files
mkdir -p "$files"
cp "$2" "$3" "$files/"
for f in packaging/README-Windows.txt:README.txt LICENSE:LICENSE.txt \
    THIRD-PARTY-NOTICES.txt:THIRD-PARTY-NOTICES.txt; do
    sed 's/$/\r/' "$root/${f%%:*}" >"$files/${f##*:}"
done
"$root/scripts/make-msi" "$version" "$files" "$work/talven-unit-$version-x64.msi"
"$root/scripts/msi-check" "$work/talven-unit-$version-x64.msi" "$files" "$build/wineprefix-msi"
