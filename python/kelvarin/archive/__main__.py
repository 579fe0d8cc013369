import sys

from kelvarin.archive.cli import main

sys.exit(main())
