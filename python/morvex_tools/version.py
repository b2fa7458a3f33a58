"""The version of the installed `morvex` distribution, which ships this package."""

from morvex_tools._version import __version__

__all__ = ["__version__"]
