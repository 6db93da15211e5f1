party_items(true,
359,
255,
641,
1)
find_nearby(0, 20, 377, 204118)
cont_items([[
359]], 255, "641", 99)
x = party_items(true, 359, 255, 641, 1)(x)
local F <const> = 359
do local F <const> = 641
party_items(true, F, 255, 641, 1) end
party_items(true, F, 255, 641, 1)
find_nearby(0, 20, 377, 204118)find_nearby(0, 20, 377, 204118) party_items(true,359,255,641,1)--x
