#!/bin/sh
# The engine's source coverage reached by host-call programs: builds
# host_call_replay with clang's source-based coverage (-O1, no sanitizers, no
# fuzzer hooks) in a build directory of its own, replays the inputs named (a
# corpus directory or files; the kept inputs by default) in one process,
# merges the profile and prints llvm-cov's per-file report and the tables of
# host_call_coverage_tables.py (engine, platform/, each top folder, the files
# that leave the most lines unrun). The totals count every engine source: the
# report is taken over the engine's shared library and the spool plug-in, so a
# file no input reaches still counts with all its lines.
#
#   tests/fuzz/measure_host_call_coverage.sh [-B build-dir] [-wide] [input...]
#
# -wide replays with host_call_replay_wide (the wide variant's inputs; its kept
# inputs by default).
#
# LLVM_COV and LLVM_PROFDATA name the tools (default: the llvm-14 ones, else
# the unversioned); JOBS the build's parallel jobs (default 3).
set -eu

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$source_dir/build/coverage
if [ "${1:-}" = "-B" ]; then
  build_dir=$2
  shift 2
fi
replay=host_call_replay
corpus=host_calls
if [ "${1:-}" = "-wide" ]; then
  replay=host_call_replay_wide
  corpus=host_calls_wide
  shift
fi
[ $# -gt 0 ] || set -- "$source_dir/tests/fuzz/corpus/$corpus"

pick() { command -v "$1" >/dev/null 2>&1 && echo "$1" || echo "$2"; }
llvm_cov=${LLVM_COV:-$(pick llvm-cov-14 llvm-cov)}
llvm_profdata=${LLVM_PROFDATA:-$(pick llvm-profdata-14 llvm-profdata)}

flags="-O1 -DNDEBUG -fprofile-instr-generate -fcoverage-mapping"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Coverage \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
  -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
  -DPK_FUZZ_TARGETS=OFF -DPK_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j "${JOBS:-3}" --target "$replay" pagekern spoolkern

run_dir=$build_dir/host_call_coverage
rm -rf "$run_dir"
mkdir -p "$run_dir/tmp"
# The harness's own directories go under this TMPDIR; it must be empty after.
if ! TMPDIR=$run_dir/tmp LLVM_PROFILE_FILE=$run_dir/replay.profraw \
  "$build_dir/tests/fuzz/$replay" "$@" 2>"$run_dir/replay.log"; then
  tail -n 20 "$run_dir/replay.log" >&2
  echo "the replay failed (a finding, or no inputs): no coverage taken" >&2
  exit 1
fi
tail -n 1 "$run_dir/replay.log"
if [ -n "$(ls -A "$run_dir/tmp")" ]; then
  echo "the replay left files behind in $run_dir/tmp" >&2
  exit 1
fi

"$llvm_profdata" merge -sparse "$run_dir/replay.profraw" -o "$run_dir/replay.profdata"
set -- "$build_dir/libpagekern.so" -object "$build_dir/libspoolkern.so" \
  -instr-profile="$run_dir/replay.profdata"
"$llvm_cov" report "$@" -ignore-filename-regex='(^/usr/|/tests/)' >"$run_dir/report.txt"
"$llvm_cov" export "$@" -summary-only >"$run_dir/summary.json"
python3 "$source_dir/tests/fuzz/host_call_coverage_tables.py" "$run_dir/summary.json" \
  | tee "$run_dir/tables.md"
echo "per-file report: $run_dir/report.txt; line by line:"
echo "  $llvm_cov show $* -format=html -output-dir=$run_dir/html"
