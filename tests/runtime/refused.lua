-- runtime: changes
-- Arguments with side effects or varargs are never rewritten.
local n = 0
local function next_count() n = n + 1 return n end
party_items(true, 359, 255, 641, next_count())
local function pass(...) party_items(true, ...) end
pass(359, 255, 641, 1)
party_items(true, 359, 255, 641, 1)
