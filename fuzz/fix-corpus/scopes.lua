local function f(who)
  party_items(true, 359, 255, 641, 1)
  do local S <const> = 377
    x = find_nearby(0, 20, --[[ distance ]] S, 204118)
  end
  return cont_items(359, 839, 357), cont_items(who, 1, 2)
end
