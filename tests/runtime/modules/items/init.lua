-- runtime: module
-- Found through the ?/init.lua template.
return { BREAD = 377, count = { PAIR = 2 } }
