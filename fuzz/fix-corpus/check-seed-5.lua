party_items(1,
local b = 2
