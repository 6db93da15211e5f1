-- runtime: module
-- The engine's constants, run before any script.
FRAME_ANY = -359
QUALITY_ANY = 255
