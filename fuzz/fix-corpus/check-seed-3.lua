local t = {party_items = 1}
for i = 1, 3 do cont_items(i, 641) end
find_nearby(5, 150, 377, 2^32 + 7, nil)
party_items(1 + {})
