-- runtime: changes
-- math's fields, once the script assigns them, are no constants: the call
-- that passes one is left as it is; the others are still fixed.
math.huge = 1001
math.pi = 3
cont_items(math.huge, 641, 255, 3)
find_nearby(0, 20, 377, math.pi)
cont_items(359, 839, 357)
