party_items(true, 359, --[[ frame ]] 255, 641, 1)
party_items(true, 359, -- frame
 255, 641, 1)
party_items(true, 359, 255, 641, 4, 9)
cont_items(359, 839, 357, nil)
cont_items(0, true, true, 0)
cont_items(0, 641, 255, 3)
find_nearby(0, 20, 377, 204118)
