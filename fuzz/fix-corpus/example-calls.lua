-- Each engine call in both orders, as game scripts write them.
party_items(1, 641, 255, -359)          -- count, shape, quality, frame
party_items(true, 359, 255, 641, 1)     -- flag, frame, quality, shape, count

cont_items(50, 641, 255, 0)             -- container, shape, quality, frame
cont_items(359, 255, 641, 99)           -- frame, quality, shape, container
cont_items(359, 839, 357)               -- frame, shape, container

find_object(50, 641, 255, 0)
find_object(0, 255, 641, 99)

find_nearby(21, 650, 20, 0)             -- ref, shape, distance, mask
find_nearby(0, 20, 377, 204118)         -- 0, distance, shape, ref
find_nearby(176, 5, 820, 5000)          -- mask, distance, shape, ref
find_nearby(-356, 0xFE99, 40, 0)        -- any shape, by its 16-bit encoding
