party_items(true, 359, 255, 641, 1)
local = 2
