local shapes = { SWORD = 641, weapons = { BOW = 597, [1] = 2, "x" }, ["a b"] = 3 }
BASE = 600
local n <const> = 5
for k, v in pairs(shapes.weapons) do end
return shapes
