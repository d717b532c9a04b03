#!/bin/sh
# Brings in what the tests need beyond CMake and a C++20 compiler, on Debian
# and its derivatives: GoogleTest, nlohmann-json, Python 3, pkg-config, zlib,
# with which zorid3-dump inflates compressed frames (its tests check that),
# and pybind11, Python's headers, pytest and mypy (its stubtest) for the Python package.
# Given package names instead (as the CI stages do), it brings in those.
# Packages already present are left alone; nothing is done when all are.
# Elsewhere, install your distribution's packages of the same names by hand.
#   tests/install-deps.sh [PACKAGE...]
set -eu

packages="cmake make g++ googletest libgtest-dev nlohmann-json3-dev python3 pkgconf zlib1g-dev pybind11-dev python3-dev python3-pytest python3-mypy"
[ $# -eq 0 ] || packages="$*"

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps: no apt here; install these (or your distribution's names for them) by hand: $packages" >&2
    exit 0
fi

missing=
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=
elif command -v sudo >/dev/null 2>&1; then
    sudo=sudo
else
    echo "install-deps: these packages are missing and installing them needs root:$missing" >&2
    exit 1
fi
echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
