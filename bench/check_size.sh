#!/bin/sh
# Check the device library's size against the committed budget.
# usage: check_size.sh SIZE LIBRARY BUDGET_FILE [--update]
#   SIZE         the target's size tool (arm-linux-gnueabihf-size)
#   BUDGET_FILE  lines "text N" and "data N": bytes of the budget
# Fails when text or data is more than 2 % above its budget; --update writes
# the library's figures into the budget file instead.
set -eu
size=$1 lib=$2 budget=$3 update=${4:-}
tolerance_percent=2
set -- $("$size" -B "$lib" | awk 'NR == 2 { print $1, $2 }')
text=$1 data=$2
if [ "$update" = --update ]; then
    sed -i -e "s/^text .*/text $text/" -e "s/^data .*/data $data/" "$budget"
    echo "device library: text $text, data $data bytes; written to $budget"
    exit 0
fi
fail=0
for part in text data; do
    eval "have=\$$part"
    want=$(awk -v p="$part" '$1 == p { print $2 }' "$budget")
    [ -n "$want" ] || { echo "no $part line in $budget"; exit 1; }
    limit=$((want + want * tolerance_percent / 100))
    if [ "$have" -gt "$limit" ]; then
        echo "device library $part: $have bytes, budget $want (+$tolerance_percent % = $limit)"
        fail=1
    fi
done
[ $fail -eq 0 ] && echo "device library size ok: text $text, data $data bytes (budget $(awk '$1 == "text" { t = $2 } $1 == "data" { d = $2 } END { print t ", " d }' "$budget"))"
exit $fail
