#!/usr/bin/env bash
# The layering check against a small tree with known edges: it names exactly the upward ones,
# passes when they are allowed, and fails on an allowance whose edge is gone.
# Usage: check_layers_test.sh CHECK_SCRIPT
set -uo pipefail

check=$1
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/fixture
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

expect() {  # name, wanted exit code, wanted output (sorted lines), allow-list
  local name=$1 want_rc=$2 want_out=$3 allowed=$4 out rc
  out=$("$check" "$fixture" "$allowed" 2>&1 | sed 's/^layers: //' | sort)
  rc=$("$check" "$fixture" "$allowed" >/dev/null 2>&1; echo $?)
  if [[ $rc != "$want_rc" || $out != "$want_out" ]]; then
    printf '%s: exit %s, wanted %s\n--- got\n%s\n--- wanted\n%s\n' "$name" "$rc" "$want_rc" "$out" "$want_out"
    failed=1
  fi
}

upward='cameras/usb2/base.h cameras/ccd/base.h
image/ops.h tests/support/wait_until.h
sim/model.h transport/requests.h
transport/reader.h sdk/device_table.h
x2/camera.h camera/zorbase.h'

report='cameras/usb2/base.h includes "cameras/ccd/base.h": cameras/usb2 may not include cameras/ccd
image/ops.h includes "tests/support/wait_until.h": tests/ is no library layer
sim/model.h includes "transport/requests.h": sim includes only sim/ and platform/
transport/reader.h includes "sdk/device_table.h": transport/ may not include sdk/
x2/camera.h includes "camera/zorbase.h": x2 includes only x2/, platform/x2/, platform/win32/ and zorvex.h'

: >"$scratch/none"
expect "every upward edge named" 1 "$report" "$scratch/none"

printf '# today\n%s\n' "$upward" >"$scratch/all"
expect "allowed edges pass" 0 "" "$scratch/all"

printf '%s\ncamera/gone.h sdk/device_table.h\n' "$upward" >"$scratch/stale"
expect "a gone edge fails" 1 "allowed edge \"camera/gone.h sdk/device_table.h\" is gone or no longer upward: delete it from $scratch/stale" "$scratch/stale"

exit $failed
