-- _ENV assigned later in the file: a loop runs the assignment before the
-- calls' second time round, so no global is known anywhere.
local real = _ENV
for i = 1, 2 do
  find_nearby(0, math.pi, 377, 204118)
  party_items(true, 359, 255, 641, 1)
  if i == 1 then
    _ENV = setmetatable({math = {pi = 1000}, party_items = function(...) real.print("own", ...) end},
      {__index = real})
  end
end
