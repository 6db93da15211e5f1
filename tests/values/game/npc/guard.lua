-- The guard hands out the watch's kit.
local shapes = require "lib.shapes"
local KIT_COUNT = 2
party_items(KIT_COUNT, shapes.SWORD, ANY_QUALITY, ANY_FRAME)
cont_items(AVATAR, shapes.food.BREAD, ANY_QUALITY, ANY_FRAME)
