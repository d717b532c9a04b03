#!/usr/bin/env bash
# CI stage: the README's first Quick start line, in a clean clone, with every
# test dependency made unfindable (and zlib too: the main job needs only
# CMake and a compiler).  It must build and print the example tags.  Then
# a packager's configure with BUILD_TESTING=OFF must build no test program.
set -euo pipefail
cd "$(dirname "$0")/.."

main_cmd=$(bash .ci/quick-start-line 1)
case $main_cmd in
    "cmake --preset default "*) ;;
    *) echo "the main-job line does not start with 'cmake --preset default': $main_cmd"; exit 1 ;;
esac
unfindable="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON"
unfindable="$unfindable -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
unfindable="$unfindable -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON"
unfindable="$unfindable -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python=ON"
cmd="cmake --preset default $unfindable ${main_cmd#cmake --preset default }"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/clone"
cd "$work/clone"
echo "+ $cmd"
bash -c "$cmd" >"$work/out" 2>"$work/err" || { cat "$work/out" "$work/err"; exit 1; }
grep -q '^  ID3v2\.4\.0, ' "$work/out" && grep -q '^  ID3v1\.1, ' "$work/out" ||
    { echo "the main job did not print the example tags:"; cat "$work/out" "$work/err"; exit 1; }
# What a build without zlib leaves out, said where it is configured.
grep -q 'zlib not found, so this build leaves it out' "$work/err" ||
    { echo "configure did not say that zlib is left out:"; cat "$work/err"; exit 1; }
# ... and a compressed frame, kept as stored, has the finding that says so.
for f in tests/data/meta/eyed3-v23-cover-compressed.mp3 tests/data/meta/eyed3-v24-cover-compressed.mp3; do
    build/default/tools/zorid3-dump --json "$f" | grep -q '"findings":\["compressed, not inflated: no inflater"\]' ||
        { echo "without zlib, $f has no finding on its compressed cover:"; build/default/tools/zorid3-dump --json "$f"; exit 1; }
done
if [ -e build/default/tests ] || [ -n "$(find build/default -name 'zorid3_*tests' -type f)" ]; then
    echo "the main job built tests"
    exit 1
fi
echo "main job ok: $(grep -c '^examples/.*:$' "$work/out") example files listed"

# shellcheck disable=SC2086
cmake -S . -B "$work/packager" -DBUILD_TESTING=OFF $unfindable >"$work/cfg" 2>&1 || { cat "$work/cfg"; exit 1; }
cmake --build "$work/packager" -j8 >"$work/build" 2>&1 || { cat "$work/build"; exit 1; }
tests=$(ctest --test-dir "$work/packager" -N | sed -n 's/^Total Tests: //p')
if [ "$tests" != 0 ] || [ -e "$work/packager/tests" ]; then
    echo "BUILD_TESTING=OFF still defined tests ($tests)"
    exit 1
fi
echo "BUILD_TESTING=OFF ok: no test dependency looked for, no test built"
