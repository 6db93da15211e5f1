-- runtime: changes
-- Ordinary reversed calls of each reader, beside forward ones.
party_items(true, 359, 255, 641, 1)
party_items(true, 0xFE99, 255, 641, 3)
party_items(1, 641, 255, 359)
cont_items(-359, 255, 641, 3)
find_object(-359, 255, 641, 3)
find_nearby(0, 20, 377, 204118)
local x = find_nearby(204118, 377, 20, 0)
