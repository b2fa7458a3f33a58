"""The version of the installed `morvex` distribution, which ships this package."""

import importlib.metadata

__version__ = importlib.metadata.version("morvex")
