#!/usr/bin/env bash
# test.sh - builds everything and runs every test of the project.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS"
ctest --test-dir "$ZPB_BUILD" -j "$ZPB_JOBS" --output-on-failure --no-tests=error
