party_items(3)
find_nearby(204118, 641, -1, 0)
