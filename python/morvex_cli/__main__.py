"""`python -m morvex_cli` runs the `morvex` command."""

import sys

from morvex_cli.entry import main

sys.exit(main())
