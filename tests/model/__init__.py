"""A small, literal pure-Python model of the tokenizer and the engine: the twin that the
differential tests hold the module against and that the engine benchmark times."""
