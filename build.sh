#!/usr/bin/env bash
# Builds Tallyvex and runs it, or runs every test:
#   ./build.sh run     build the program alone, then start the timer
#   ./build.sh test    build everything, then run all tests (what CI runs):
#                      the test suite, a short fuzzing run of each fuzz
#                      target, and the suite again built with ASan and
#                      UBSan
# Missing Debian packages are installed when run as root; otherwise the
# apt-get line to run as root is printed.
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

packages=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libxcb1-dev libfontconfig-dev fonts-liberation)
if [ "$mode" = test ]; then
    packages+=(
        # the desktop the end-to-end tests drive, and the window managers
        # they are run under
        xvfb openbox xdotool wmctrl x11-utils x11-xserver-utils python3 util-linux
        xfwm4 metacity fluxbox icewm twm mutter kwin-x11 kwin-style-breeze weston
        # the program on a native Wayland display, and keys sent to it
        qt6-wayland sway wtype
        # the wall clock moved under a running copy
        faketime
        # text in many scripts, for the font fallback test
        fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
        # installing and packaging
        desktop-file-utils appstream dpkg-dev file lintian man-db mandoc
        # colour schemes and styles, and screenshots read back
        qt6ct adwaita-qt6 qt6-gtk-platformtheme x11-apps
        # accessibility
        at-spi2-core python3-pyatspi dbus-daemon
        # valgrind, sanitizers and the fuzzer
        valgrind clang libclang-rt-14-dev
        # threads started by an early exit, and the start-up benchmark's first frame
        strace libxcb-damage0-dev
        # a settings folder on a mount that stops answering
        fuse3 python3-fusepy
        # a logout and a login: Xfce's session manager, and a small one of
        # the tests' own built on libSM
        xfce4-session libsm-dev
    )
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
        echo "Missing packages. As root, install them with:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null

if [ "$mode" = run ]; then
    cmake --build --preset default --parallel "$jobs" --target tallyvex
    exec build/tallyvex
fi
cmake --build --preset default --parallel "$jobs"
ctest --preset default --parallel "$jobs"

fuzz_seconds=${TALLYVEX_FUZZ_SECONDS:-60}
echo "== fuzzing for ${fuzz_seconds} s: settings half, parsers and the session state a quarter each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs"
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"' EXIT
# New inputs go to a scratch folder; a crash is written to build-fuzz/ and
# belongs in the target's regressions folder once understood.
for target in settings parsers session; do
    case "$target" in
    settings)
        seconds=$((fuzz_seconds / 2))
        seeds=(tests/fuzz/corpus tests/fuzz/regressions)
        ;;
    parsers)
        seconds=$((fuzz_seconds / 4))
        seeds=(tests/fuzz/corpus-parsers tests/fuzz/regressions-parsers)
        ;;
    session)
        seconds=$((fuzz_seconds - fuzz_seconds / 2 - fuzz_seconds / 4))
        seeds=(tests/fuzz/corpus-session tests/fuzz/regressions-session)
        ;;
    esac
    mkdir -p "$fuzz_scratch/$target"
    echo "-- fuzz_$target for $seconds s"
    build-fuzz/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/"$target"- "$fuzz_scratch/$target" "${seeds[@]}" 2>&1 | tail -n 12
done

echo "== the test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan --parallel "$jobs"
# The package test would install the sanitized binary into the system.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/sanitizers/lsan.supp":print_suppressions=0 \
    ctest --preset asan --parallel "$jobs" -E '^e2e_package$'
