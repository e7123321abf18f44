#!/usr/bin/env bash
# The shared library must export exactly the functions its headers declare (the public API and
# the plug-in's entry points).
# Usage: check_exports.sh LIBRARY HEADER...
set -euo pipefail
library=$1
shift
declared=$(for header in "$@"; do grep -v '^ *#' "$header" | tr '\n' ' '; echo; done |
  grep -oE 'ZORVEX(_X2)?_API[^;(]*\(' | sed -E 's/.*[ *]([A-Za-z_][A-Za-z0-9_]*) *\($/\1/' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TWiVD]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "declared but not exported:"; comm -23 <(echo "$declared") <(echo "$exported")
  echo "exported but not declared:"; comm -13 <(echo "$declared") <(echo "$exported")
  exit 1
fi
echo "$(echo "$declared" | wc -l) exports match the headers"
