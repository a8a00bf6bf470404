#!/usr/bin/env bash
# Builds the message text fuzz target with clang (libFuzzer needs it) in a
# build folder of its own and runs it for a bounded time.
#   run-mime-fuzz.sh SOURCE_DIR BUILD_DIR SECONDS SEED_DIR...
# Crashes are written to BUILD_DIR/findings; the corpus grows in BUILD_DIR/corpus.
set -euo pipefail
source_dir=$1 build_dir=$2 seconds=$3
shift 3
cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target mime_fuzz
mkdir -p "$build_dir/corpus" "$build_dir/findings"
export ASAN_OPTIONS=detect_leaks=0
"$build_dir/tests/fuzz/mime_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -max_len=65536 -artifact_prefix="$build_dir/findings/" "$build_dir/corpus" "$@"
