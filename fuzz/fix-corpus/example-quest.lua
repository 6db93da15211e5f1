-- A quest script as written by hand: the engine calls take variables whose
-- values only the running script knows. `EngineHost --warn quest.lua` logs
-- each call that may not read as meant, at the line of the call.
local ANY = 359
local SHAPE_KEY, SHAPE_GOLD, SHAPE_GUARD = 641, 644, 377

local chest = 50
local key = { shape = SHAPE_KEY, quality = 255, frame = 0 }
cont_items(chest, key.shape, key.quality, key.frame)

-- The purse is found from the party's size; 500 is no object.
local party = { "hero", "bard", "smith", "squire" }
local purse = 300 + 50 * #party
cont_items(ANY, ANY, SHAPE_GOLD, purse)

-- The bounty is shared out: 90 / 4 is 22.5, no count of coins.
local function pay(share)
  party_items(share, SHAPE_GOLD, ANY, ANY)
end
pay(90 / #party)

-- No bag gives container 0, and the call reads in the other order.
local bag = 0
cont_items(bag, SHAPE_KEY, key.quality, 3)

local captain = 204118
local radius = 4 * 5
find_nearby(captain, SHAPE_GUARD, radius, 0)
party_items(true, ANY, ANY, key.shape, 1)
