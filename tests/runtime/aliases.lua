-- runtime: changes
-- The speed idiom: locals that only ever hold an engine call.
local party_items = party_items
local fo = find_object
party_items(true, 359, 255, 641, 1)
fo(4, 641, 7)
local again = fo
again(-359, 255, 641, 3)
