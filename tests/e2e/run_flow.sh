#!/usr/bin/env bash
# Runs one end-to-end flow from tests/e2e/flows in an empty home folder of its own (no
# documents folder, no settings), under a virtual display.
# Usage: run_flow.sh <ostinel binary> <artifact folder> <flow script>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
app="$1" artifacts="$2" flow_script="$3"
[ -n "${OSTINEL_TEST_AUDIO:-}" ] || { echo "SKIP: needs the private audio server"; exit 77; }
for tool in xvfb-run xdotool import python3 ffprobe; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$artifacts"
home="$(mktemp -d /tmp/ostinel-e2e-home.XXXXXX)"
trap 'rm -rf "$home"' EXIT
flow="$(basename "$flow_script" .sh)"
export HOME="$home" app artifacts flow
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR USERPROFILE QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '. "$1"; . "$2"; echo "PASS [$flow]"' _ "$here/lib.sh" "$flow_script"
