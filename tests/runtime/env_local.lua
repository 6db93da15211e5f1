-- A local _ENV: math.pi is its field, and the globals are its own.
local find_nearby = find_nearby
local print = print
local _ENV = {math = {pi = 1000}, party_items = function(...) print("own party_items", ...) end}
find_nearby(0, math.pi, 377, 204118)
party_items(true, 359, 255, 641, 1)
