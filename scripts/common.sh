# common.sh - shared settings of the build scripts (sourced, not run).
ZPB_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZPB_BUILD="${ZPB_BUILD:-$ZPB_ROOT/build}"
ZPB_JOBS="${ZPB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# What building and testing the library and the tool needs.
ZPB_PACKAGES=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev
              libcli11-dev nlohmann-json3-dev python3 python3-jsonschema)
