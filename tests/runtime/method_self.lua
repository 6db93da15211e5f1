-- runtime: changes
-- A method's own self shadows an outer <const> self.
local self <const> = true
party_items(self, 359, 255, 641, 1)
local t = {}
function t:m() party_items(self, 359, 255, 641, 1) end
function t.f(self) party_items(self, 359, 255, 641, 1) end
t:m()
t.f(false)
