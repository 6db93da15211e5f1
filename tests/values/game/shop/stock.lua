-- The shop's stock runs down as it sells.
local shapes = require "lib.shapes"
local SHELF <const> = 5
local stock = 5
local function sell()
  party_items(stock, shapes.food.BREAD, ANY_QUALITY, SHELF)
  stock = stock - 1
end
sell()
