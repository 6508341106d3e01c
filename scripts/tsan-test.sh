#!/usr/bin/env bash
# tsan-test.sh - builds the library and the thread suites under ThreadSanitizer
# (-DZPB_SANITIZE=thread, build folder build-tsan) and runs them: pages loaded, translated,
# dumped and converted on several threads at once must give no report.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${ZPB_TSAN_BUILD:-$ZPB_ROOT/build-tsan}"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPB_SANITIZE=thread >/dev/null
SUITES=(threads_test)
[ -d "$ZPB_ROOT/tests/batch" ] && SUITES+=(batch_test)
cmake --build "$BUILD" -j "$ZPB_JOBS" --target "${SUITES[@]}" zpb
# Any report fails the run. Without address randomisation: the sanitizer's runtime needs its
# fixed memory layout, which the large randomisation of recent kernels can break.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
run() { if setarch "$(uname -m)" -R true 2>/dev/null; then setarch "$(uname -m)" -R "$@"; else "$@"; fi; }
for suite in "${SUITES[@]}"; do
  path=$(find "$BUILD/tests" -name "$suite" -type f -perm -u+x | head -n 1)
  echo "== $suite under ThreadSanitizer"
  ZPB_TEST_TMP="$BUILD/tmp" ZPB_TOOL="$BUILD/zpb" run "$path"
done
