#!/usr/bin/env bash
# Builds Tallyvex and runs it, or runs every test:
#   ./build.sh run     build, then start the timer
#   ./build.sh test    build, then run all tests (what CI runs): the test
#                      suite, a short fuzzing run of the settings store, and
#                      the suite again built with ASan and UBSan
# Missing Debian packages are installed when run as root; otherwise the
# apt-get line to run is printed.
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

packages=(cmake g++ make qt6-base-dev qt6-qpa-plugins libxcb1-dev fonts-liberation)
if [ "$mode" = test ]; then
    packages+=(xvfb openbox xdotool wmctrl x11-utils python3 util-linux
        desktop-file-utils appstream dpkg-dev file at-spi2-core python3-pyatspi dbus-daemon
        valgrind clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYVEX_WERROR=ON >/dev/null
cmake --build build --parallel "$jobs"

if [ "$mode" = run ]; then
    exec build/tallyvex
fi
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300

echo "== fuzzing the settings store for ${TALLYVEX_FUZZ_SECONDS:-60} s"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTALLYVEX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --parallel "$jobs"
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
# New inputs go to the scratch folder; a crash is written to build-fuzz/
# and belongs in tests/fuzz/regressions once understood.
build-fuzz/tests/fuzz/fuzz_settings -max_total_time="${TALLYVEX_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$fuzz_corpus" tests/fuzz/corpus tests/fuzz/regressions 2>&1 | tail -n 12

echo "== the test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYVEX_WERROR=ON -DTALLYVEX_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$jobs"
# The package test would install the sanitized binary into the system.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/sanitizers/lsan.supp":print_suppressions=0 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 300 -E '^e2e_package$'
