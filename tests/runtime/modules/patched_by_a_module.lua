-- A module this script requires writes into flags: FRAME is 5 at run time,
-- so the call is read forward and must stay as it is.
require "patch"
local flags = require "flags"
cont_items(flags.FRAME, QUALITY_ANY, 641, 3)
