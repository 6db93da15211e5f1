-- runtime: module
-- Changes another module's table when it is required.
local flags = require "flags"
flags.FRAME = 5
return {}
