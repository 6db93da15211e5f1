-- cont_items(1)
local s = [==[ find_object(0) ]==] .. "party_items(\z
 3)"
local function party_items(a) return a end
obj:cont_items(1, 2)
cont_items(0, 641, 255, 3)
find_object{1, 2}
party_items "7"
