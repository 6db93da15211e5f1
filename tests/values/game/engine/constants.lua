-- The engine's own constants, set before any script runs.
AVATAR = 356
ANY_QUALITY = -359
ANY_FRAME = -359
