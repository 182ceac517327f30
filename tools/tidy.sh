#!/usr/bin/env bash
# Runs clang-tidy, configured by .clang-tidy, over the programs' and the layer's sources, using the
# compile commands of a configured build tree. Usage: tools/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mapfile -t sources < <(git ls-files 'app/*.cpp' 'browse/*.cpp' 'platform/*.cpp')
# The static analyzer's budget per function (max-nodes) is a third of its default, which halves
# the run.
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build" \
    --extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang --extra-arg=max-nodes=75000
echo "clang-tidy: no findings in ${#sources[@]} files"
