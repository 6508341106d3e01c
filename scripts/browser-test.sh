#!/usr/bin/env bash
# browser-test.sh - the viewer's tests in headless chromium: installs the browser (and
# ImageMagick, which looks at the screenshots) when missing, builds, and runs the tests labelled
# "browser". Screenshots and viewers stay in BUILD/browser-out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" chromium imagemagick fonts-dejavu-core
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpb zpbmkpage
ctest --test-dir "$ZPB_BUILD" -L browser --output-on-failure
echo "screenshots in $ZPB_BUILD/browser-out"
