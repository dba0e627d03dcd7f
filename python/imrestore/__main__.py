"""python -m imrestore: the command-line tool (python -m imrestore --help)."""
import sys

from ._cli import main

if __name__ == "__main__":
    sys.exit(main())
