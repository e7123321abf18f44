#!/usr/bin/env bash
# Runs every libFuzzer target in BIN_DIR for SECONDS each, seeded from CORPUS_DIR/<target>/.
# New inputs go to a scratch directory, so the committed seeds stay as they are; a crash leaves
# its input in BIN_DIR/artifacts/ and fails the run.
# Usage: run_fuzz.sh BIN_DIR CORPUS_DIR [SECONDS]
set -euo pipefail

bin_dir=$1
corpus_dir=$2
seconds=${3:-5}
artifacts="$bin_dir/artifacts"
scratch="$bin_dir/scratch"
mkdir -p "$artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=("$bin_dir"/*_fuzz)
[ -x "${targets[0]}" ] || { echo "run_fuzz: no fuzz targets in $bin_dir" >&2; exit 1; }

failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds="$corpus_dir/$name"
  if [ ! -d "$seeds" ]; then
    echo "run_fuzz: $name has no seed corpus in $seeds" >&2
    failed=1
    continue
  fi
  rm -rf "${scratch:?}/$name" && mkdir -p "$scratch/$name"
  log="$bin_dir/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$seeds" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no failure"
  else
    echo "fuzz $name: FAILED (log: $log)" >&2
    tail -n 40 "$log" >&2
    failed=1
  fi
done
exit $failed
