-- The quest's reward: a bow, then meat for the whole party.
local shapes = require("lib.shapes")
local REWARD = { count = 1, shape = shapes.BOW, frames = { 0, 3 } }
party_items(REWARD.count, REWARD.shape, ANY_QUALITY, REWARD.frames[2])
party_items(true, ANY_FRAME, ANY_QUALITY, shapes.food.MEAT, 4)
find_nearby(AVATAR, shapes["SWORD"], 20, 0)
