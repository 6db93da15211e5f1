-- runtime: changes
-- A local initialised from an engine call but assigned later is the
-- script's own: its calls are not rewritten, even before the assignment.
local party_items = party_items
local function go() party_items(true, 359, 255, 641, 1) end
go()
party_items = function(...) print("own party_items", ...) end
go()
local cont = cont_items
for _ = 1, 2 do
  cont(-359, 255, 641, 3)
  cont = function(...) print("own cont", ...) end
end
find_object(-359, 255, 641, 3)
