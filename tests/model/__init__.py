"""A small, literal pure-Python model of the tokenizer and the engine, for differential tests."""
