#!/usr/bin/env bash
# CI stage: the Debian packages and the source tarball (cmake/packaging.cmake).
#
# Host (the build machine's architecture): builds the seven packages, checks
# their files and dependencies, installs them with dpkg -i, builds a C and a
# C++ program against the installed files (pkg-config and find_package),
# and examples/c/nowplaying.c against libzorid3meta's, runs them and the
# packaged zorid3-dump on examples/*.mp3, and removes the packages.
# armhf: builds the device packages (ZORID3_WITH_SLAB=OFF) and
# checks their architecture, files, dependencies and the library's ELF
# boundary.  lintian must report no error or warning on any of them.  The
# source tarball, made from a clone, must hold what git holds and build with
# the README's first Quick start line.
#
# The packages are removed again, also when a step fails.  Like the other
# stages it keeps what it installs for itself, here also the armhf
# architecture and libc6:armhf, from which dpkg-shlibdeps finds the armhf
# packages' dependencies (where they cannot be had, the dependencies are the
# hand-written ones).  Needs root, or sudo, for apt-get and dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

bash tests/install-deps.sh cmake make g++ git dpkg-dev file lintian pkgconf xz-utils zlib1g-dev \
    g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf pybind11-dev python3-dev

if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive

# The change log's date in the packages: the last commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(zorid3tag VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()"; exit 1; }
host_ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
host_arch=$(dpkg-architecture -qDEB_HOST_ARCH)
packages="python3-zorid3tag libzorid3tag-dev zorid3-dump libzorid3meta-dev libzorid3tag2 libzorid3slab1 libzorid3meta1"

work=$(mktemp -d)
remove_packages() {
    local installed=
    for p in $packages; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' && installed="$installed $p"
    done
    [ -z "$installed" ] || $sudo dpkg --purge $installed
}
cleanup() {
    remove_packages || true
    rm -rf "$work"
}
trap cleanup EXIT
remove_packages  # left from an interrupted run

fail() { echo "stage-package: $*"; exit 1; }

# The files of a package (regular files and links, no folders), sorted.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
# The names in a package's Depends, sorted.
depends_of() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sed '/^$/d' | sort; }

# check_package DEB ARCH "DEPENDS..." FILE...: the architecture, the names
# it depends on and exactly these files.
check_package() {
    local deb=$1 arch=$2 depends=$3
    shift 3
    local name
    name=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$name is $(dpkg-deb -f "$deb" Architecture), not $arch"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name has version $(dpkg-deb -f "$deb" Version)"
    diff <(depends_of "$deb") <(printf '%s\n' $depends | sort) >"$work/diff" ||
        { cat "$work/diff"; fail "$name depends on other packages than expected (< has, > expected)"; }
    diff <(files_of "$deb") <(printf '%s\n' "$@" | sort) >"$work/diff" ||
        { cat "$work/diff"; fail "$name holds other files than expected (< has, > expected)"; }
    echo "$name $arch: $(dpkg-deb -f "$deb" Depends)"
}

# The packages of one build: hardened as Debian builds (dpkg-buildflags), no
# run paths (the libraries lie in the system's own folder), stripped.
# build_packages DIR ARCH CMAKE-ARG...
build_packages() {
    local dir=$1 arch=$2
    shift 2
    local flags="DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all"
    local cppflags cflags cxxflags ldflags
    # (dpkg-buildflags warns that the build machine's compiler is not the
    # target's: the flags are the same.)
    cppflags=$(env $flags dpkg-buildflags --get CPPFLAGS 2>/dev/null)
    cflags="$(env $flags dpkg-buildflags --get CFLAGS 2>/dev/null) $cppflags"
    cxxflags="$(env $flags dpkg-buildflags --get CXXFLAGS 2>/dev/null) $cppflags"
    ldflags=$(env $flags dpkg-buildflags --get LDFLAGS 2>/dev/null)
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
        "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "$@" >"$work/log" 2>&1 ||
        { cat "$work/log"; fail "configure of $dir failed"; }
    cmake --build "$dir" -j6 >"$work/log" 2>&1 || { cat "$work/log"; fail "build of $dir failed"; }
    (cd "$dir" && cpack --config CPackConfig.cmake -B "$dir/packages") >"$work/log" 2>&1 ||
        { cat "$work/log"; fail "cpack in $dir failed"; }
}

# The C++ layer's headers, and the two of the records library's folder they
# include (the tables both read).
layer_headers="$(cd layer/include && ls zorid3/*.hpp | sed 's|^|usr/include/|') usr/include/zorid3/config.hpp usr/include/zorid3/tables.hpp"
docs() { echo "usr/share/doc/$1/copyright usr/share/doc/$1/changelog.gz"; }
dev_files() {  # MULTIARCH BUILD-TYPE [slab]
    local lib=usr/lib/$1 cm=usr/lib/$1/cmake/zorid3tag
    echo "usr/include/zorid3tag.h usr/include/zorid3tag_version.h usr/include/zorid3tag.hpp $layer_headers"
    echo "$lib/libzorid3tag.so $lib/pkgconfig/zorid3tag.pc $cm/zorid3tagConfig.cmake $cm/zorid3tagConfigVersion.cmake"
    echo "$lib/libzorid3cxx.a $lib/pkgconfig/zorid3cxx.pc $cm/zorid3cxxDependencies.cmake"
    echo "$cm/zorid3tagTargets.cmake $cm/zorid3tagTargets-$2.cmake $(docs libzorid3tag-dev)"
    [ "${3-}" != slab ] ||
        echo "usr/include/zorid3slab.h $lib/libzorid3slab.so $cm/zorid3slabTargets.cmake $cm/zorid3slabTargets-$2.cmake"
}
meta_files() {  # MULTIARCH
    echo "usr/lib/$1/libzorid3meta.so.1 usr/lib/$1/libzorid3meta.so.1.1.0 $(docs libzorid3meta1)"
    echo "usr/share/lintian/overrides/libzorid3meta1"
}
meta_dev_files() {  # MULTIARCH BUILD-TYPE
    local lib=usr/lib/$1 cm=usr/lib/$1/cmake/zorid3meta
    echo "usr/include/zorid3meta.h $lib/libzorid3meta.so $lib/pkgconfig/zorid3meta.pc"
    echo "$cm/zorid3metaConfig.cmake $cm/zorid3metaConfigVersion.cmake $cm/zorid3metaTargets.cmake"
    echo "$cm/zorid3metaTargets-$2.cmake $(docs libzorid3meta-dev)"
}
runtime_files() {
    echo "usr/lib/$1/libzorid3tag.so.2 usr/lib/$1/libzorid3tag.so.$version $(docs libzorid3tag2)"
    echo "usr/share/lintian/overrides/libzorid3tag2"
}

# --- Host packages -----------------------------------------------------------
host=$work/host
build_packages "$host" "$host_arch" -DZORID3_WITH_ZLIB=ON
deb() { echo "$1/packages/$2_${version}_$3.deb"; }
check_package "$(deb "$host" libzorid3tag2 "$host_arch")" "$host_arch" "libzorid3slab1 libc6" \
    $(runtime_files "$host_ma")
check_package "$(deb "$host" libzorid3slab1 "$host_arch")" "$host_arch" "libc6" \
    "usr/lib/$host_ma/libzorid3slab.so.1" "usr/lib/$host_ma/libzorid3slab.so.1.0.0" $(docs libzorid3slab1)
check_package "$(deb "$host" libzorid3tag-dev "$host_arch")" "$host_arch" "libzorid3tag2 libzorid3slab1 zlib1g-dev" \
    $(dev_files "$host_ma" relwithdebinfo slab)
check_package "$(deb "$host" libzorid3meta1 "$host_arch")" "$host_arch" "libc6 zlib1g" $(meta_files "$host_ma")
check_package "$(deb "$host" libzorid3meta-dev "$host_arch")" "$host_arch" "libzorid3meta1" \
    $(meta_dev_files "$host_ma" relwithdebinfo)
dump_depends="libzorid3tag2 libc6 libgcc-s1 libstdc++6 zlib1g"
check_package "$(deb "$host" zorid3-dump "$host_arch")" "$host_arch" "$dump_depends" \
    usr/bin/zorid3-dump usr/share/man/man1/zorid3-dump.1.gz $(docs zorid3-dump)
# The Python package, for Debian's python3 (its minor version alone: the
# module carries that ABI's tag).
py_dir=usr/lib/python3/dist-packages/zorid3tag
py_module=$(/usr/bin/python3 -c 'import sysconfig; print("_zorid3tag" + sysconfig.get_config_var("EXT_SUFFIX"))')
check_package "$(deb "$host" python3-zorid3tag "$host_arch")" "$host_arch" \
    "libzorid3tag2 python3 python3 libc6 libgcc-s1 libstdc++6 zlib1g" \
    $py_dir/__init__.py $py_dir/__init__.pyi $py_dir/__main__.py $py_dir/_zorid3tag.pyi $py_dir/py.typed "$py_dir/$py_module" \
    $(docs python3-zorid3tag)

$sudo dpkg -i "$host"/packages/*.deb >"$work/log" 2>&1 || { cat "$work/log"; fail "dpkg -i of the host packages failed"; }
lib=/usr/lib/$host_ma/libzorid3tag.so.2
sh tests/check_elf.sh zorid3tag readelf "$lib" tests/exports.txt
meta_lib=/usr/lib/$host_ma/libzorid3meta.so.1
sh tests/check_elf.sh zorid3meta readelf "$meta_lib" tests/meta/exports.txt
if readelf -d "$lib" "$meta_lib" /usr/bin/zorid3-dump "/$py_dir/$py_module" | grep -E 'RPATH|RUNPATH'; then
    fail "an installed binary has a run path"
fi

# The tool from the package.
out=$(/usr/bin/zorid3-dump examples/*.mp3)
grep -q '^  ID3v2\.4\.0, ' <<<"$out" && grep -q '^  ID3v1\.1, ' <<<"$out" ||
    { echo "$out"; fail "the packaged zorid3-dump did not print the example tags"; }
/usr/bin/zorid3-dump --version | grep -q "^zorid3-dump $version (zlib " ||
    fail "zorid3-dump --version: $(/usr/bin/zorid3-dump --version), wanted $version with zlib"
[ "$(pkg-config --modversion zorid3tag)" = "$version" ] || fail "pkg-config gives $(pkg-config --modversion zorid3tag)"
# The Python package from the package, for Debian's python3, from another folder.
title=$(cd "$work" && /usr/bin/python3 -c "import zorid3tag; print(zorid3tag.read('$src/examples/lame-default.mp3').title)")
[ "$title" = "Lame title" ] || fail "the packaged Python package read the title '$title'"

# A C and a C++ program against the installed files, through pkg-config and
# find_package, with nothing but the system's own search paths.
cc -std=c11 -Wall -Wextra -Werror -pedantic "-DZORID3_EXPECT_VERSION=\"$version\"" tests/install/consumer.c \
    $(pkg-config --cflags --libs zorid3tag) -o "$work/consumer-pc"
c++ -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic -Werror tests/cxx_layer_consumer.cpp \
    $(pkg-config --cflags --libs zorid3cxx) -o "$work/cxx-consumer-pc"
cmake -S tests/install -B "$work/consumer-cmake" "-DCXX_CONSUMER=$src/tests/cxx_layer_consumer.cpp" >"$work/log" 2>&1 &&
    cmake --build "$work/consumer-cmake" >>"$work/log" 2>&1 || { cat "$work/log"; fail "the CMake consumer did not build"; }
for c in "$work/consumer-pc" "$work/consumer-cmake/consumer"; do
    "$c" | grep -q "^installed zorid3tag $version ok$" || fail "$c failed"
done
for c in "$work/cxx-consumer-pc" "$work/consumer-cmake/cxx_consumer"; do
    [ "$("$c")" = ok ] || fail "$c failed"
done
# A C program against the installed libzorid3meta, through pkg-config and
# find_package: the 700 KB cover the records library rejects, whole.
cover_file=tests/data/meta/eyed3-v24-cover700k.mp3
cc -std=c11 -Wall -Wextra -Werror -pedantic examples/c/nowplaying.c $(pkg-config --cflags --libs zorid3meta) \
    -o "$work/nowplaying-pc"
cmake -S tests/meta/install -B "$work/meta-cmake" "-DNOWPLAYING=$src/examples/c/nowplaying.c" >"$work/log" 2>&1 &&
    cmake --build "$work/meta-cmake" >>"$work/log" 2>&1 || { cat "$work/log"; fail "the CMake consumer of libzorid3meta did not build"; }
for c in "$work/nowplaying-pc" "$work/meta-cmake/nowplaying"; do
    played=$("$c" "$cover_file" "$work/cover.bmp") && [ "$(stat -c %s "$work/cover.bmp")" = 699894 ] &&
        grep -q '^title: Seven hundred kilobytes of cover$' <<<"$played" || { echo "$played"; fail "$c failed"; }
    rm -f "$work/cover.bmp"
done
[ "$(pkg-config --modversion zorid3meta)" = 1.1.0 ] || fail "pkg-config gives zorid3meta $(pkg-config --modversion zorid3meta)"
echo "host packages installed: zorid3-dump listed $(grep -c '^examples/.*:$' <<<"$out") examples; C and C++ consumers ran"

remove_packages
for p in $packages; do
    ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || fail "$p is still installed"
done
[ ! -e /usr/include/zorid3tag.h ] && [ ! -e "$lib" ] && [ ! -e "$meta_lib" ] && [ ! -e /usr/include/zorid3meta.h ] ||
    fail "files of the packages are left after removal"

# --- armhf packages, from the device build -----------------------------------
# The device build requires the target's zlib (zlib1g-dev:armhf, which
# brings libc6:armhf too, from which dpkg-shlibdeps finds the dependencies).
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo dpkg --add-architecture armhf
    $sudo apt-get update -q >"$work/log" 2>&1 || { cat "$work/log"; fail "apt-get update failed"; }
fi
bash tests/install-deps.sh zlib1g-dev:armhf
shlibdeps=ON
dpkg-query -W -f='${Status}\n' libc6:armhf 2>/dev/null | grep -q 'install ok installed' || shlibdeps=OFF

arm=$work/armhf
build_packages "$arm" armhf --toolchain cmake/arm-linux-gnueabihf.cmake -DZORID3_WITH_SLAB=OFF -DZORID3_WITH_ZLIB=ON \
    -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf "-DZORID3_DEB_SHLIBDEPS=$shlibdeps"
[ "$(ls "$arm/packages"/*.deb | wc -l)" = 4 ] || fail "the device build made other packages: $(ls "$arm/packages")"
check_package "$(deb "$arm" libzorid3tag2 armhf)" armhf "libc6" $(runtime_files arm-linux-gnueabihf)
check_package "$(deb "$arm" libzorid3tag-dev armhf)" armhf "libzorid3tag2 zlib1g-dev" \
    $(dev_files arm-linux-gnueabihf relwithdebinfo)
dpkg-deb -x "$(deb "$arm" libzorid3tag2 armhf)" "$work/armhf-root"
arm_lib=$work/armhf-root/usr/lib/arm-linux-gnueabihf/libzorid3tag.so.$version
arm-linux-gnueabihf-readelf -h "$arm_lib" | grep -q 'Machine: *ARM$' || fail "the armhf library is not ARM code"
sh tests/check_elf.sh zorid3tag arm-linux-gnueabihf-readelf "$arm_lib" tests/exports.txt
arm-linux-gnueabihf-readelf -d "$arm_lib" | grep -q 'NEEDED.*zorid3slab' && fail "the armhf library needs the stand-in"
check_package "$(deb "$arm" libzorid3meta1 armhf)" armhf "libc6 zlib1g" $(meta_files arm-linux-gnueabihf)
check_package "$(deb "$arm" libzorid3meta-dev armhf)" armhf "libzorid3meta1" \
    $(meta_dev_files arm-linux-gnueabihf relwithdebinfo)
dpkg-deb -x "$(deb "$arm" libzorid3meta1 armhf)" "$work/armhf-root"
arm_meta=$work/armhf-root/usr/lib/arm-linux-gnueabihf/libzorid3meta.so.1.1.0
arm-linux-gnueabihf-readelf -h "$arm_meta" | grep -q 'Machine: *ARM$' || fail "the armhf libzorid3meta is not ARM code"
sh tests/check_elf.sh zorid3meta arm-linux-gnueabihf-readelf "$arm_meta" tests/meta/exports.txt

# --- lintian -------------------------------------------------------------------
# Errors and warnings fail; the informational tags are shown (see docs/packaging.md).
status=0
lintian --display-info --fail-on error,warning "$host"/packages/*.deb "$arm"/packages/*.deb >"$work/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ $status -eq 0 ] || fail "lintian reports errors or warnings"

# --- The source tarball, from a clone --------------------------------------------
git clone -q . "$work/clone"
cmake -S "$work/clone" -B "$work/clone-build" -DBUILD_TESTING=OFF >"$work/log" 2>&1 || { cat "$work/log"; fail "configure of the clone failed"; }
(cd "$work/clone-build" && cpack --config CPackSourceConfig.cmake -B "$work/source") >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "the source tarball was not made"; }
tarball=$work/source/zorid3tag-$version.tar.gz
diff <(tar -tzf "$tarball" | sed -n "s|^zorid3tag-$version/||p" | grep -v '/$' | sort) \
     <(git -C "$work/clone" ls-files | sort) >"$work/diff" ||
    { cat "$work/diff"; fail "the source tarball holds other files than git (< tarball, > git)"; }
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
main_cmd=$(bash .ci/quick-start-line 1)
(cd "$work/unpacked/zorid3tag-$version" && bash -c "$main_cmd") >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "the source tarball does not build with: $main_cmd"; }
grep -q '^  ID3v2\.4\.0, ' "$work/out" || { cat "$work/out"; fail "the tarball's build did not print the example tags"; }
echo "source tarball zorid3tag-$version.tar.gz: $(tar -tzf "$tarball" | grep -vc '/$') files, builds with the first Quick start line"
