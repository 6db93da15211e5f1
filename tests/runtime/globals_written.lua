-- Globals replaced or written in ways other than a plain assignment: each
-- call by such a name may reach the script's own function, so none is
-- rewritten.
_ENV.cont_items = function(...) print("own cont_items", ...) end
cont_items(0, 641, 255, 3)
function _ENV.find_object(...) print("own find_object", ...) end
find_object(0, 641, 255, 3)
_G.party_items = function(...) print("own party_items", ...) end
party_items(true, 359, 255, 641, 1)
rawset(_ENV, "find_nearby", function(...) print("own find_nearby", ...) end)
find_nearby(0, 20, 377, 204118)
