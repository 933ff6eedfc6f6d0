"""The ck_formula command's digits for NumPy arrays: turn and turn_rows.

Both take the command's nine arguments in the command's order, as
arrays or numbers, and give for each point the doubles whose "%.14f" are
the fields that ck_formula prints for it.  Angles are in radians, the
rate in radians per unit of time.  They are NumPy ufuncs (broadcasting,
out=, where= for turn, other real types cast to float64, no GIL held)
behind a function that takes the inputs by position only, so that no
argument can be taken for an output; given Dask arrays, they give Dask
arrays.
"""
import sys

import numpy as np

import _ck_formula

__all__ = ["turn", "turn_rows", "correctly_rounded", "__version__"]

__version__ = _ck_formula.__version__
correctly_rounded = _ck_formula.correctly_rounded
"""True when the module has the project's correctly rounded sine and
cosine, False when it has the C library's (the default build)."""

# Rows of another type are cast to float64 this many at a time, so that a
# large float32 input never has a whole float64 copy beside it.
_BLOCK_ROWS = 1 << 16


def _dask_arrays(args):
	"""The Dask arrays among args, if Dask is imported at all."""
	da = sys.modules.get("dask.array")
	if da is None:
		return None
	return da if any(isinstance(a, da.Array) for a in args) else None


def turn(alpha, beta, unused, x, y, z, omega, t0, t1, /, **kwargs):
	"""Turn points about an axis, as the ck_formula command does.

	The nine inputs are the command's nine arguments in its order, so
	that ``turn(*rows.T)`` is ``turn_rows(rows)``.  They broadcast
	against each other as in any NumPy ufunc.

	Parameters
	----------
	alpha : array_like
	    Tilt of the axis, in radians: tips it from +y towards +z.
	beta : array_like
	    Azimuth of the axis, in radians: swings the tipped axis about y,
	    from +z towards +x.
	unused : array_like
	    The command's third argument: it takes part in broadcasting only
	    and its values are never read (give 0).
	x, y, z : array_like
	    The point.
	omega : array_like
	    The rate, in radians per unit of time.
	t0, t1 : array_like
	    Start and end of the interval: the angle is ``(t1 - t0) * omega``.
	out : tuple of three ndarrays, optional
	    Keyword only: arrays of the broadcast shape that receive x', y'
	    and z'.
	**kwargs
	    Keyword only: ``where``, ``casting``, ``order``, ``dtype``,
	    ``subok`` and ``signature``, as for any NumPy ufunc.

	Returns
	-------
	x, y, z : ndarray or float64
	    The turned point, float64; scalars for scalar inputs, Dask arrays
	    for Dask inputs.  Formatted with "%.14f", each is the field that
	    ck_formula prints for the same arguments.

	Notes
	-----
	Any other real type is cast to float64, ``np.longdouble`` rounded to
	the nearest float64 as the command reads a decimal; complex numbers
	and strings are a TypeError.  The results do not depend on the caller's
	floating-point environment, and the floating-point exceptions raised
	inside are never seen by the caller: the flags are given back as they
	were, so ``np.errstate(all="raise")`` raises nothing for them.
	"""
	args = (alpha, beta, unused, x, y, z, omega, t0, t1)
	da = _dask_arrays(args)
	if da is not None:
		if kwargs:
			raise TypeError("turn of Dask arrays takes no keyword arguments")
		# allow_rechunk: the nine have no core dimensions, so it only lets
		# blockwise align columns of different chunks (and NumPy arrays
		# among them), as Dask's element-wise functions do.
		return da.apply_gufunc(_ck_formula.turn, "(),(),(),(),(),(),(),(),()->(),(),()", *args,
			output_dtypes=(np.float64,) * 3, allow_rechunk=True)
	return _ck_formula.turn(*args, **kwargs)


def turn_rows(rows, /, **kwargs):
	"""Turn rows of the command's nine arguments.

	A generalized ufunc of signature ``(9)->(3)``: the last axis of rows
	holds the command's nine arguments in its order, as ``numpy.loadtxt``
	gives them, in any layout.

	Parameters
	----------
	rows : array_like, shape (..., 9)
	    Each row: tilt and azimuth of the axis (radians), a value that
	    takes no part, the point x, y, z, the rate (radians per unit of
	    time), and the start and end of the interval.
	out : ndarray, shape (..., 3), optional
	    Keyword only: receives the turned points.
	**kwargs
	    Keyword only: ``axes``, ``casting``, ``order``, ``dtype``,
	    ``subok`` and ``signature``, as for any NumPy generalized ufunc
	    (which takes no ``where``: ``turn`` does).

	Returns
	-------
	ndarray, shape (..., 3)
	    float64: x', y' and z' of each row, whose "%.14f" are the fields
	    ck_formula prints for that row.  For a Dask array of rows, a Dask
	    array, lazily computed block by block (the nine columns are taken
	    into one chunk first).

	Notes
	-----
	Rows of another real type are cast to float64 a block of rows at a
	time, ``np.longdouble`` rounded to the nearest float64; complex
	numbers and strings are a TypeError.
	The results do not depend on the caller's floating-point environment,
	and the floating-point exceptions raised inside are never seen by the
	caller (``np.errstate`` included).
	"""
	da = _dask_arrays((rows,))
	if da is not None:
		if kwargs:
			raise TypeError("turn_rows of Dask arrays takes no keyword arguments")
		if rows.ndim == 0 or rows.shape[-1] != 9:
			raise ValueError("turn_rows: the last axis of a Dask array of rows must have 9 elements, not %s"
				% (rows.shape[-1:] or "none"))
		return da.apply_gufunc(_ck_formula.turn_rows, "(i)->(j)", rows.rechunk({rows.ndim - 1: -1}),
			output_dtypes=np.float64, output_sizes={"j": 3})
	# Only a plain ndarray: a subclass (a masked array, say) is the
	# ufunc's to wrap, as it would wrap the whole.
	if type(rows) is np.ndarray and rows.dtype not in (np.float64, np.longdouble) and not kwargs \
		and rows.ndim >= 2 and rows.shape[-1] == 9 and rows.size > 9 * _BLOCK_ROWS:
		# A block is a slice of the first axis, of about _BLOCK_ROWS rows.
		step = max(1, _BLOCK_ROWS * 9 * len(rows) // rows.size)
		out = np.empty(rows.shape[:-1] + (3,))
		for at in range(0, len(rows), step):
			_ck_formula.turn_rows(rows[at:at + step], out=out[at:at + step])
		return out
	return _ck_formula.turn_rows(rows, **kwargs)
