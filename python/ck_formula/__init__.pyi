# The types of the package ck_formula: both functions take array_likes of
# real numbers by position only and give float64 arrays (float64 scalars
# for scalar inputs, Dask arrays for Dask inputs).
from typing import Any, Final

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: Final[str]
correctly_rounded: Final[bool]

def turn(
	alpha: ArrayLike,
	beta: ArrayLike,
	unused: ArrayLike,
	x: ArrayLike,
	y: ArrayLike,
	z: ArrayLike,
	omega: ArrayLike,
	t0: ArrayLike,
	t1: ArrayLike,
	/,
	*,
	out: tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64]] | None = ...,
	**kwargs: Any,
) -> tuple[Any, Any, Any]: ...
def turn_rows(rows: ArrayLike, /, *, out: NDArray[np.float64] | None = ..., **kwargs: Any) -> NDArray[np.float64]: ...
