#!/usr/bin/env bash
# Installs the program into a temporary prefix (with a space in its path, as a home folder may
# have) and checks what the desktop reads from it: the menu entry, the AppStream description,
# the MIME package and the icons, with the freedesktop tools that validate them.
# Usage: install_test.sh <build folder>
set -uo pipefail
build="$1"
for tool in desktop-file-validate appstreamcli update-mime-database python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
prefix="$root/my prefix"
id=org.example.ostinel.Ostinel
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 || { cat "$root/install.log"; fail "cmake --install"; exit 1; }

[ -x "$prefix/bin/ostinel" ] || fail "no program in bin/"

entry="$prefix/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx "Exec=\"$prefix/bin/ostinel\" %F" "$entry" || fail "the entry does not start the installed program: $(grep '^Exec=' "$entry")"
grep -qx "MimeType=application/x-ostinel-project;" "$entry" || fail "the entry does not open projects"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The description, the menu entry and the icon together, as a software centre reads them.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
grep -q "^50:application/x-ostinel-project:\*\.otx$" "$prefix/share/mime/globs2" || fail "*.otx is not a project"
grep -qx "application/x-ostinel-project application/zip" "$prefix/share/mime/subclasses" || fail "a project is not a ZIP"

python3 - "$prefix/share/icons/hicolor" "$id" <<'PY' || fail "icons"
import struct, sys, xml.etree.ElementTree as ET
theme, icon = sys.argv[1], sys.argv[2]
for size in (16, 22, 24, 32, 48, 64, 128, 256):
    data = open(f"{theme}/{size}x{size}/apps/{icon}.png", "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", size
    assert struct.unpack(">II", data[16:24]) == (size, size), (size, struct.unpack(">II", data[16:24]))
svg = ET.parse(f"{theme}/scalable/apps/{icon}.svg").getroot()
assert svg.tag == "{http://www.w3.org/2000/svg}svg" and len(svg) > 0
PY
[ "$failed" -eq 0 ] && echo "PASS: installed and valid"
exit "$failed"
