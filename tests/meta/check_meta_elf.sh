#!/bin/sh
# Check libzorid3meta's ELF boundary: it exports exactly the functions of
# zorid3meta.h, needs no C++ runtime (libstdc++, libgcc_s) and no records
# library, and has its soname.
# usage: check_meta_elf.sh READELF LIBRARY EXPORTS_FILE
set -u
readelf=$1 lib=$2 exports=$3
fail=0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$readelf" -W --dyn-syms "$lib" >"$tmp/syms" || exit 1
awk '$5 ~ /GLOBAL|WEAK/ && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/defined"
awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/undefined"
grep -v '^#' "$exports" | sed '/^$/d' | sort -u >"$tmp/expected"

if ! cmp -s "$tmp/defined" "$tmp/expected"; then
    echo "exported symbols differ from zorid3meta.h (< exported, > expected):"
    diff "$tmp/defined" "$tmp/expected"
    fail=1
fi

if grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' "$tmp/undefined" | grep -vE '^__cxa_(finalize|atexit)$' >"$tmp/cxx"; then
    echo "imports from the C++ runtime:"
    cat "$tmp/cxx"
    fail=1
fi

"$readelf" -W -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$tmp/needed"
while read -r so; do
    case $so in
        libc.so.*|libm.so.*|libz.so.*|ld-linux*) ;;
        *) echo "unexpected runtime dependency: $so"; fail=1 ;;
    esac
done <"$tmp/needed"

"$readelf" -W -d "$lib" | grep -q 'SONAME.*\[libzorid3meta\.so\.1\]' || { echo "soname is not libzorid3meta.so.1"; fail=1; }

[ $fail -eq 0 ] && echo "libzorid3meta ELF boundary ok: $(wc -l <"$tmp/defined") exports, needs: $(tr '\n' ' ' <"$tmp/needed")"
exit $fail
