#!/bin/sh
# Check the built library's ELF boundary: it exports exactly the public
# functions and constants, imports the platform allocator and assertion
# handler, and needs no C++ runtime.
# usage: check_elf.sh READELF LIBRARY EXPORTS_FILE
set -u
readelf=$1 lib=$2 exports=$3
fail=0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$readelf" -W --dyn-syms "$lib" >"$tmp/syms" || exit 1
# Defined global symbols (section index not UND), names without version suffixes.
awk '$5 ~ /GLOBAL|WEAK/ && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/defined"
awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/undefined"
grep -v '^#' "$exports" | sed '/^$/d' | sort -u >"$tmp/expected"

if ! cmp -s "$tmp/defined" "$tmp/expected"; then
    echo "exported symbols differ from the public interface (< exported, > expected):"
    diff "$tmp/defined" "$tmp/expected"
    fail=1
fi

for sym in slab_dmalloc slab_dcalloc slab_cbcontext_free __assert_fail; do
    grep -qx "$sym" "$tmp/undefined" || { echo "missing import: $sym"; fail=1; }
done

if grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' "$tmp/undefined" | grep -v '^__cxa_finalize$' >"$tmp/cxx"; then
    echo "imports from the C++ runtime:"
    cat "$tmp/cxx"
    fail=1
fi

"$readelf" -W -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$tmp/needed"
while read -r so; do
    case $so in
        libc.so.*|libzorid3slab.so.*|ld-linux*) ;;
        *) echo "unexpected runtime dependency: $so"; fail=1 ;;
    esac
done <"$tmp/needed"

"$readelf" -W -d "$lib" | grep -q 'SONAME.*\[libzorid3tag\.so\.2\]' || { echo "soname is not libzorid3tag.so.2"; fail=1; }

# The constants are read-only data.
for c in id3v1_tag_size id3v1_header_size id3v1_body_size id3v2_header_size id3v2_extheader_size; do
    awk -v c="$c" '$8 == c && $4 == "OBJECT" && $3 == 4 { found = 1 } END { exit !found }' "$tmp/syms" ||
        { echo "$c is not a 4-byte data object"; fail=1; }
done

[ $fail -eq 0 ] && echo "ELF boundary ok: $(wc -l <"$tmp/defined") exports, needs: $(tr '\n' ' ' <"$tmp/needed")"
exit $fail
