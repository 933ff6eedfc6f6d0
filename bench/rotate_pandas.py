"""The rotation of ck_formula with pandas: read_csv of the nine
blank-separated columns with float_precision="round_trip" (each field
Python's correctly rounded float()), bench/rotate_fast.py's written-out
products on the columns, and to_csv with float_format="%.14f", tab
separated.  NaN is written "nan" (pandas' default would leave the field
empty); Python prints no sign on a NaN, the command may.

    python3 rotate_pandas.py INPUT OUTPUT
"""
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rotate_fast import written_out  # noqa: E402


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: rotate_pandas.py INPUT OUTPUT\n")
        return 2
    df = pd.read_csv(argv[1], sep=" ", header=None, dtype=np.float64, engine="c",
                     float_precision="round_trip")
    if df.shape[1] != 9:
        sys.stderr.write("rotate_pandas.py: not nine fields a line\n")
        return 2
    cols = [df[i].to_numpy() for i in (0, 1, 3, 4, 5, 6, 7, 8)]
    px, py, pz = written_out(*cols)
    pd.DataFrame({"x": px, "y": py, "z": pz}).to_csv(
        argv[2], sep="\t", header=False, index=False, float_format="%.14f", na_rep="nan")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
