-- Shape numbers every script shares.
local shapes = {
  SWORD = 641,
  BOW = 597,
  food = { BREAD = 377, MEAT = 378 },
}
return shapes
