#!/usr/bin/env bash
# <const> locals as Lua's own compiler sees them: for each script, the
# checker's reading of the last argument of its one party_items call and
# luac5.4 -l's listing agree. Where the checker reads a constant, luac loads
# that constant (LOADI 641, LOADK "641"); where the checker says
# not-constant, luac moves a register (MOVE), reads an upvalue (GETUPVAL) or
# a global (GETTABUP).
set -u
tool=$1
luac=$(command -v luac5.4) || { echo "skipped: no luac5.4 (Debian's lua5.4)"; exit 77; }
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# What the checker reads for the call's last argument: the constant's value
# ("641", "\"641\"") or "not-constant".
checker_reads() {
  "$tool" --check --all "$1" 2>&1 | awk '
    / call: / { n++; value = "no constant"; if (match($0, / = [^=]* \([^()]*\)\)$/)) { value = substr($0, RSTART + 3, RLENGTH - 4); sub(/ \([^()]*\)$/, "", value) } }
    / skipped: / { n++; split($0, parts, "skipped: "); split(parts[2], code, ":"); value = code[1] }
    END { print (n == 1 ? value : n " calls") }'
}

# What luac loads for the last argument of the party_items call: the
# instruction before the CALL after GETTABUP _ENV "party_items".
luac_reads() {
  "$luac" -l -p "$1" | awk -F '\t' '
    $2 ~ /^[0-9]+$/ {
      op = $4; sub(/ +$/, "", op)
      if (op == "GETTABUP" && $6 == "; _ENV \"party_items\"") { armed = 1; last = ""; next }
      if (!armed) next
      if (op == "CALL") { done = 1; exit }
      split($5, operands, " ")
      if (op == "LOADI") last = operands[2]
      else if (op == "LOADK") last = substr($6, 3)
      else if (op == "MOVE" || op == "GETUPVAL" || op == "GETTABUP") last = "not-constant"
      else last = "unexpected " op
    }
    END { print (done ? last : "no party_items call") }'
}

# case NAME WANT SCRIPT [READ]: both read WANT for the script; or luac
# reads WANT and the checker READ, for a local that is never assigned
# again, whose value the checker knows though Lua keeps it in a register.
case_() {
  local name=$1 want=$2 read=${4:-$2}
  printf '%s' "$3" >"$work/$name.lua"
  local checker luac_
  checker=$(checker_reads "$work/$name.lua")
  luac_=$(luac_reads "$work/$name.lua")
  [ "$luac_" = "$want" ] || fail "$name: luac5.4 loads $luac_, the case says $want"
  [ "$checker" = "$read" ] || fail "$name: the checker reads $checker, the case says $read (luac5.4 loads $luac_)"
}

case_ literal 641 'local SWORD <const> = 641
party_items(1, SWORD)
'
case_ from_another_const 641 'local BASE <const> = 600
local SWORD <const> = BASE + 41
party_items(1, SWORD)
'
case_ from_an_outer_block 641 'local SWORD <const> = 641
do
  if x then party_items(1, SWORD) end
end
'
case_ in_a_nested_function 641 'local SWORD <const> = 641
local function f() party_items(1, SWORD) end
'
case_ before_a_later_local_of_its_name 641 'local SWORD <const> = 641
do
  party_items(1, SWORD)
  local SWORD = 5
end
'
case_ after_the_shadowing_block_ends 641 'local SWORD <const> = 641
do local SWORD = 5 end
party_items(1, SWORD)
'
case_ redeclared_from_its_own_earlier_value 641 'local SWORD <const> = 640
local SWORD <const> = SWORD + 1
party_items(1, SWORD)
'
case_ string '"641"' 'local SWORD <const> = "641"
party_items(1, SWORD)
'
case_ large_integer 1099511627776 'local SWORD <const> = 1 << 40
party_items(1, SWORD)
'
case_ plain_local not-constant 'local SWORD = 641
party_items(1, SWORD)
' 641
case_ plain_local_as_upvalue not-constant 'local SWORD = 641
local function f() party_items(1, SWORD) end
' 641
case_ plain_local_assigned_again not-constant 'local SWORD = 641
party_items(1, SWORD)
SWORD = 5
'
case_ global not-constant 'SWORD = 641
party_items(1, SWORD)
'
case_ table_value not-constant 'local SWORD <const> = {}
party_items(1, SWORD)
'
case_ call_value not-constant 'local SWORD <const> = tonumber("641")
party_items(1, SWORD)
'
case_ shadowed_by_a_local_in_an_enclosing_block not-constant 'local SWORD <const> = 641
do
  local SWORD = 5
  do party_items(1, SWORD) end
end
' 5
case_ shadowed_by_a_parameter not-constant 'local SWORD <const> = 641
local function f(SWORD) party_items(1, SWORD) end
'
case_ shadowed_by_a_numeric_for_variable not-constant 'local SWORD <const> = 641
for SWORD = 1, 2 do party_items(1, SWORD) end
'
case_ shadowed_by_a_generic_for_variable not-constant 'local SWORD <const> = 641
for _, SWORD in pairs(t) do
  party_items(1, SWORD)
end
'
case_ shadowed_by_a_local_function not-constant 'local SWORD <const> = 641
do
  local function SWORD() end
  party_items(1, SWORD)
end
'
case_ out_of_scope_after_its_block not-constant 'do local SWORD <const> = 641 end
party_items(1, SWORD)
'

[ "$status" = 0 ] && echo "check_const: the checker and luac5.4 agree on every case"
exit "$status"
