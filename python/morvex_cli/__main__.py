"""`python -m morvex_cli` runs the `morvex` command."""

import sys

from morvex_cli.command import main

sys.exit(main())
