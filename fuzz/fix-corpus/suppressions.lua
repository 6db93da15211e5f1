-- skribargs: disable narrowed -- the old quest table
cont_items(0, 641, 255, 3) -- skribargs: ignore ambiguous, narrowed -- checked by hand
party_items(1.5, 641, 255, 0) -- skribargs: ignore
-- skribargs: enable narrowed
-- skribargs: ignore not-integer, bogus
find_object(359, 839, 357)
find_nearby(0, 20, 377, 204118) -- skribargs: ignore implausible
--[[ skribargs: ignore ]] party_items(1, 641, 255, -359)
-- skribargs: ignore-file adjusted -- generated
party_items(true, 359, 255, 641, 300)
