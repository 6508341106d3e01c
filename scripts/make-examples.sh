#!/usr/bin/env bash
# make-examples.sh - rebuilds the sample pages in examples/ from their descriptions: each
# NAME.txt gives NAME.zpb (little-endian) and NAME-be.zpb (big-endian). Run it after editing a
# description; the tests check that the committed pages match their descriptions.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpbmkpage >/dev/null
mkpage="$ZPB_BUILD/tests/support/zpbmkpage"
for description in "$ZPB_ROOT"/examples/*.txt; do
  name="${description%.txt}"
  "$mkpage" "$description" "$name.zpb" --order little
  "$mkpage" "$description" "$name-be.zpb" --order big
  echo "made ${name#"$ZPB_ROOT"/}.zpb and ${name#"$ZPB_ROOT"/}-be.zpb"
done
