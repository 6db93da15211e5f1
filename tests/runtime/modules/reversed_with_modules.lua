-- runtime: changes
-- Reversed calls whose values come from modules and the engine's constants.
local shapes = require "shapes"
local items = require("items")
party_items(true, FRAME_ANY, QUALITY_ANY, shapes.SWORD, 1)
cont_items(FRAME_ANY, QUALITY_ANY, shapes.food.BREAD, 3)
party_items(true, FRAME_ANY, QUALITY_ANY, items.BREAD, items.count.PAIR)
party_items(1, shapes.SWORD, QUALITY_ANY, FRAME_ANY)
