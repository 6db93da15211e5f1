#!/usr/bin/env lua
party_items(true, 359, 255, 641, 1)
local _ = cont_items(0xFE99, 255,
  641, 99) -- a chest
find_nearby(0, 20, --[[ distance ]] 377, 204118)
local M = {}
find_object(359, 839, 357); find_nearby(0, 20, 377, 204118)
return M
