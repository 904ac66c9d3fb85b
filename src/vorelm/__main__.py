import sys

from vorelm.cli import main

if __name__ == "__main__":
    sys.exit(main())
