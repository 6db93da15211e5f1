#!/usr/bin/env lua5.4
-- runtime: changes
party_items(true, 359, 255, 641, 1)
find_nearby(0, 20, 377, 204118)
