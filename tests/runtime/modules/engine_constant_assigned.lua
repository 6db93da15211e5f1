-- The script assigns one of the engine's constants: FRAME_ANY is 5 here.
FRAME_ANY = 5
cont_items(FRAME_ANY, QUALITY_ANY, 641, 3)
