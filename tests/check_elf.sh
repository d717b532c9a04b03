#!/bin/sh
# Check a built library's ELF boundary: it exports exactly the symbols of its
# exports file, imports from no C++ runtime, needs only the libraries it may
# need, and has its soname.
#   zorid3tag:  imports the platform allocator and assertion handler, needs
#               libc and the allocator stand-in, and its constants are
#               read-only data;
#   zorid3meta: needs libc, libm and zlib, and no records library, and each
#               export is in its version node (a line of its exports file
#               reads "NAME NODE").
# usage: check_elf.sh zorid3tag|zorid3meta READELF LIBRARY EXPORTS_FILE
set -u
which=$1 readelf=$2 lib=$3 exports=$4
case $which in
    zorid3tag)
        soname=libzorid3tag.so.2
        needs='libc.so.* libzorid3slab.so.* ld-linux*'
        imports='slab_dmalloc slab_dcalloc slab_cbcontext_free __assert_fail'
        cxa_ok='^__cxa_finalize$'
        versioned=no
        constants='id3v1_tag_size id3v1_header_size id3v1_body_size id3v2_header_size id3v2_extheader_size' ;;
    zorid3meta)
        soname=libzorid3meta.so.1
        needs='libc.so.* libm.so.* libz.so.* ld-linux*'
        imports=
        cxa_ok='^__cxa_(finalize|atexit)$'
        versioned=yes
        constants= ;;
    *) echo "usage: check_elf.sh zorid3tag|zorid3meta READELF LIBRARY EXPORTS_FILE" >&2; exit 2 ;;
esac
fail=0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$readelf" -W --dyn-syms "$lib" >"$tmp/syms" || exit 1
if [ $versioned = yes ]; then
    # Defined global symbols as "NAME NODE" ("-" for none); the nodes' own
    # absolute symbols are not exports.
    awk '$5 ~ /GLOBAL|WEAK/ && $7 != "UND" && $7 != "ABS" {
             n = $8; v = "-"; if (sub(/@@?.*/, "", n)) { v = $8; sub(/^[^@]*@@?/, "", v) } print n, v }' \
        "$tmp/syms" | sort -u >"$tmp/defined"
else
    # Defined global symbols (section index not UND), names without version suffixes.
    awk '$5 ~ /GLOBAL|WEAK/ && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/defined"
fi
awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' "$tmp/syms" | sort -u >"$tmp/undefined"
grep -v '^#' "$exports" | sed '/^$/d' | sort -u >"$tmp/expected"

if ! cmp -s "$tmp/defined" "$tmp/expected"; then
    echo "exported symbols differ from $exports (< exported, > expected):"
    diff "$tmp/defined" "$tmp/expected"
    fail=1
fi

for sym in $imports; do
    grep -qx "$sym" "$tmp/undefined" || { echo "missing import: $sym"; fail=1; }
done

if grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' "$tmp/undefined" | grep -vE "$cxa_ok" >"$tmp/cxx"; then
    echo "imports from the C++ runtime:"
    cat "$tmp/cxx"
    fail=1
fi

"$readelf" -W -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$tmp/needed"
set -f  # $needs holds patterns, matched below and not expanded as file names
while read -r so; do
    ok=0
    for pattern in $needs; do
        # shellcheck disable=SC2254
        case $so in $pattern) ok=1 ;; esac
    done
    [ $ok -eq 1 ] || { echo "unexpected runtime dependency: $so"; fail=1; }
done <"$tmp/needed"
set +f

"$readelf" -W -d "$lib" | grep -F "(SONAME)" | grep -qF "[$soname]" || { echo "soname is not $soname"; fail=1; }

# The constants are read-only data.
for c in $constants; do
    awk -v c="$c" '$8 == c && $4 == "OBJECT" && $3 == 4 { found = 1 } END { exit !found }' "$tmp/syms" ||
        { echo "$c is not a 4-byte data object"; fail=1; }
done

[ $fail -eq 0 ] && echo "$which ELF boundary ok: $(wc -l <"$tmp/defined") exports, needs: $(tr '\n' ' ' <"$tmp/needed")"
exit $fail
