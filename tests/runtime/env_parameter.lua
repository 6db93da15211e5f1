-- runtime: changes
-- An _ENV parameter: inside the function, globals are the argument's.
local find_nearby = find_nearby
local function run(_ENV)
  find_nearby(0, math.pi, 377, 204118)
  party_items(true, 359, 255, 641, 1)
end
run({math = {pi = 1000}, party_items = function(...) print("own party_items", ...) end})
find_nearby(0, math.pi, 377, 204118)
