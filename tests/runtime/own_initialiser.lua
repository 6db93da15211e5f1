-- A local statement's values see the outer T: the new T is the same table,
-- written into after give() captured the outer one. FRAME is 5 when the
-- call runs, so it is read forward and must stay as it is.
local T = { FRAME = -359 }
local function give() cont_items(T.FRAME, 255, 641, 3) end
local T = T
T.FRAME = 5
give()
