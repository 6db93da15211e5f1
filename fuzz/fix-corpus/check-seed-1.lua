#!/usr/bin/env lua
party_items(true, 359, 255, 641, 0)
local x = engine.find_nearby(0, 300,
 377, 204118)
