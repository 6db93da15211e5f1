local PARCEL = 802
local SHAPES = { SWORD = 641, ["AXE"] = 3, weapons = { BOW = 597 }, [5] = 9, "first" }
local W <const> = { X = 1 }
party_items(1, PARCEL)
party_items(1, SHAPES.SWORD, 255, 0)
party_items(1, SHAPES["AXE"])
party_items(1, SHAPES.weapons.BOW)
party_items(1, SHAPES[5] + 1)
party_items(1, SHAPES.MISSING)
party_items(1, W.X)
local moved = 5
moved = 6
party_items(1, moved)
local T = { A = 1 }
T.A = 2
party_items(1, T.A)
local U = { A = 1, sub = { B = 2 } }
local s = U.sub
party_items(1, U.A)
for k, v in pairs(W) do end
party_items(1, W.X)
cont_items(3, 255, PARCEL, 0)
