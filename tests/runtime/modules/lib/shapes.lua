-- runtime: module
local shapes = {
  SWORD = 641,
  food = { BREAD = 377 },
}
return shapes
