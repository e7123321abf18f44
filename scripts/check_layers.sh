#!/usr/bin/env bash
# Fails on an include that points up the layers of the library:
#   sdk > cameras > camera > transport > image > platform
# A layer includes its own folder and the layers below it. cameras/<family> includes no other
# family, except that cameras/lowlevel may include cameras/usb3. x2/ includes only itself,
# platform/x2/, platform/win32/ and the public header; sim/ only itself and platform/. The public header
# (include/zorvex.h, included as "zorvex.h") may be included by anyone.
#
# ALLOWED lists known upward edges, "<including file> <included path>" a line ('#' comments):
# they pass, and an entry that no longer exists fails, so the list can only shrink.
# Usage: check_layers.sh [ROOT] [ALLOWED]
set -euo pipefail

root=${1:-$(dirname "$0")/..}
allowed=${2:-$root/scripts/layers_allowed.txt}
cd "$root"

declare -A rank=([platform]=0 [image]=1 [transport]=2 [camera]=3 [cameras]=4 [sdk]=5)

# Sets `why`: empty when the edge is fine, otherwise why it is not. No subshells: it runs for
# every include of the tree.
judge() {
  local from=$1 to=$2
  local from_top=${from%%/*} to_top=${to%%/*}
  why=""
  [[ $to == zorvex.h || $to == include/zorvex.h ]] && return
  [[ $to != */* ]] && return  # a header beside the including file
  case $from_top in
    x2)
      [[ $to_top == x2 || $to == platform/x2/* || $to == platform/win32/* ]] ||
        why="x2 includes only x2/, platform/x2/, platform/win32/ and zorvex.h"
      return ;;
    sim)
      [[ $to_top == sim || $to_top == platform ]] || why="sim includes only sim/ and platform/"
      return ;;
  esac
  if [[ -z ${rank[$to_top]+x} ]]; then
    why="$to_top/ is no library layer"
    return
  fi
  if (( ${rank[$to_top]} > ${rank[$from_top]} )); then
    why="$from_top/ may not include $to_top/"
    return
  fi
  if [[ $from_top == cameras && $to_top == cameras ]]; then
    local from_family=${from#*/} to_family=${to#*/}
    from_family=${from_family%%/*}
    to_family=${to_family%%/*}
    [[ $from_family == "$to_family" || ($from_family == lowlevel && $to_family == usb3) ]] ||
      why="cameras/$from_family may not include cameras/$to_family"
  fi
}

declare -A listed=()
if [[ -f $allowed ]]; then
  while read -r from to _; do
    [[ -z $from || $from == \#* ]] && continue
    listed["$from $to"]=1
  done <"$allowed"
fi

failed=0
declare -A seen=()
# "file:included path" for every quoted include of the tree, read by one grep.
while IFS=: read -r file to; do
  judge "$file" "$to"
  [[ -z $why ]] && continue
  if [[ -n ${listed["$file $to"]+x} ]]; then
    seen["$file $to"]=1
    continue
  fi
  echo "layers: $file includes \"$to\": $why" >&2
  failed=1
done < <(find sdk cameras camera transport image platform x2 sim -type f \( -name '*.h' -o -name '*.cpp' \) \
           -print0 2>/dev/null | sort -z |
         xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' |
         sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1:\2/')

for edge in "${!listed[@]}"; do
  if [[ -z ${seen[$edge]+x} ]]; then
    echo "layers: allowed edge \"$edge\" is gone or no longer upward: delete it from $allowed" >&2
    failed=1
  fi
done
exit $failed
