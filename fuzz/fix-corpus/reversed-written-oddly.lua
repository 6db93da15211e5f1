local F <const> = 359
--[[ give ]] engine.party_items(true, F, 0xFF, 641.0, 0x1) -- sword
engine["party_items"](true, 359, 255, 641, 1);
(cont_items)(359, 839, 357)
local n = party_items(true,
  359, 255,
  641, 1)
x = 1
cont_items(359,
  255, 641, 99)
find_nearby(  0,20 , 377,	204118 )
cont_items(-359, 2 ^ 8 - 1, "641", (98 + 1))
