"""The trace: the engine's diagnostic lines read back, caught from the module, and drawn
as one HTML page."""
