-- runtime: changes
-- Calls through the configured paths, and through look-alikes that are not.
engine.get_party_items(true, 359, 255, 641, 1)
engine["get_party_items"](true, 359, 255, 641, 1)
engine.find(0, 20, 377, 204118)
local get = engine.get_party_items
get(true, 359, 255, 641, 1)
ContItems(-359, 255, 641, 3)
local other = {}
function other.get_party_items(...) print("own get_party_items", ...) end
other.get_party_items(true, 359, 255, 641, 1)
get_party_items = function(...) print("own global get_party_items", ...) end
get_party_items(true, 359, 255, 641, 1)
local engine = {find = function(...) print("own find", ...) end}
engine.find(0, 20, 377, 204118)
