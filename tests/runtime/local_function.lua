-- runtime: changes
-- The script's own function of an engine call's name: its calls are the
-- script's, and only the engine's calls before it are rewritten.
party_items(true, 359, 255, 641, 1)
local function party_items(f, a, b, c, d) print("own party_items", f, a, b, c, d) end
party_items(true, 359, 255, 641, 1)
do
  local function cont_items(...) print("own cont_items", ...) end
  cont_items(-359, 255, 641, 3)
end
cont_items(-359, 255, 641, 3)
