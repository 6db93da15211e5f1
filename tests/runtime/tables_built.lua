-- A global table the script builds holds the script's own functions; a
-- field of the engine's name anywhere may be what a call by that name
-- reaches.
mylib = {party_items = function(...) print("own mylib.party_items", ...) end}
mylib.party_items(true, 359, 255, 641, 1)
other = {}
other.cont_items = function(...) print("own other.cont_items", ...) end
other.cont_items(0, 641, 255, 3)
