-- runtime: changes
party_items(true, 359, 255, 641, 1)
cont_items(-359, 255, 641, 3)
