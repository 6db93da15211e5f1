-- runtime: changes
-- A local function expression of an engine call's name: inside its own
-- body the name is still the engine's; after it, the script's.
local cont_items = function(a, b, c, d)
  print("own cont_items", a, b, c, d)
  cont_items(-359, 255, 641, 3)
end
cont_items(-359, 255, 641, 3)
local find_nearby, n = function(...) print("own find_nearby", ...) end, 2
find_nearby(0, 20, 377, 204118)
