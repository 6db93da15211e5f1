-- The script replaces an engine function for every script: calls by that
-- name may be the script's, before or after.
local function twice(f) f() f() end
twice(function() party_items(true, 359, 255, 641, 1) end)
function party_items(...) print("own party_items", ...) end -- skribargs: ignore replaces-engine-call
party_items(true, 359, 255, 641, 1)
