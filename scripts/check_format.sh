#!/usr/bin/env bash
# Fails when a tracked C or C++ source deviates from the checked-in .clang-format, naming the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} sources follow .clang-format"
