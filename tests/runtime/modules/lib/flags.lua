-- runtime: module
local flags = { FRAME = -359 }
return flags
