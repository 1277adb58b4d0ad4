#!/usr/bin/env bash
# Builds Tallyvex and runs it, or runs every test:
#   ./build.sh run     build, then start the timer
#   ./build.sh test    build, then run all tests (what CI runs)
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
        desktop-file-utils appstream dpkg-dev file at-spi2-core python3-pyatspi dbus-daemon)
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
