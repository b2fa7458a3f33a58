"""`python -m morvex_tools` runs the `morvex` command."""

import sys

from morvex_tools.cli import main

sys.exit(main())
