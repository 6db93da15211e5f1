-- _ENV written by a computed key: no global can be known.
local name = "cont" .. "_items"
_ENV[name] = function(...) print("own", ...) end
cont_items(0, 641, 255, 3)
