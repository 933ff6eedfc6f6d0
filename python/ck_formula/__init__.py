"""The ck_formula command's digits for NumPy arrays: turn and turn_rows.

Both take the command's nine arguments in the command's order, as
arrays or numbers, and give for each point the doubles whose "%.14f" are
the fields that ck_formula prints for it.  Angles are in radians, the
rate in radians per unit of time.  They are NumPy ufuncs (broadcasting,
out=, where= for turn, other real types read as their exact values
rounded to float64, no GIL held)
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


def _real(v, name):
	"""One Python number as the double the command would read for it: an
	int of any size rounded to nearest (CPython's int to float is exact
	integer arithmetic, whatever the rounding mode), infinite beyond the
	doubles, as strtod reads such a decimal."""
	if isinstance(v, (bool, np.bool_)):
		return float(v)
	if isinstance(v, int):
		try:
			return float(v)
		except OverflowError:
			return float("inf") if v > 0 else float("-inf")
	if isinstance(v, (float, np.floating, np.integer)):
		return _ck_formula.as_float64(np.asarray(v))[()]
	raise TypeError("%s: the inputs must be real numbers, not %s" % (name, type(v).__name__))


def _reals(a, name):
	"""a as the ufuncs take it: float64 or long double, in any layout, a
	subclass (a masked array) kept.  Other real types are cast to float64
	in the default floating-point environment, not the caller's, so that
	each reads as its exact value rounded to nearest, as the command reads
	the same number; Python ints beyond int64 and object arrays of numbers
	are read one by one.  Anything else is a TypeError that says so."""
	if isinstance(a, float):
		return a
	if isinstance(a, (int, np.integer, np.bool_)):
		return _real(a, name)
	if not isinstance(a, np.ndarray):
		a = np.asarray(a)
	kind = a.dtype.kind
	if kind == "f" and a.dtype.itemsize >= 8:
		return a
	if kind in "biuf":
		return _ck_formula.as_float64(a)
	if kind == "O":
		flat = np.fromiter((_real(v, name) for v in a.flat), dtype=np.float64, count=a.size)
		out = flat.reshape(a.shape)
		if isinstance(a, np.ma.MaskedArray):
			out = np.ma.MaskedArray(out, mask=np.ma.getmask(a))
		return out
	raise TypeError("%s: the inputs must be real numbers, not %s" % (name, a.dtype))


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
	Any other real type (integers of any size, Python's too, float32,
	float16, ``np.longdouble``, object arrays of numbers) reads as its
	exact value rounded to the nearest float64, as the command reads the
	same number in decimal, whatever the caller's rounding mode,
	flush-to-zero or traps; complex numbers and strings are a TypeError
	that says so.  The results do not depend on the caller's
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
		return da.apply_gufunc(turn, "(),(),(),(),(),(),(),(),()->(),(),()", *args,
			output_dtypes=(np.float64,) * 3, allow_rechunk=True)
	return _ck_formula.turn(*(_reals(a, "turn") for a in args), **kwargs)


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
	Rows of another real type read as ``turn`` reads them, each its exact
	value rounded to the nearest float64; those of a plain ndarray are
	cast a block of rows at a time, whatever the leading shape, so that no
	whole float64 copy is made, unless a keyword other than ``out`` is
	given (or an ``out`` whose layout cannot be taken as rows of three):
	then the rows are cast whole first.  A masked array of rows gives a
	masked array of points, a point masked where any of its row's nine
	is.  Complex numbers and strings are a TypeError that says so.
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
		return da.apply_gufunc(turn_rows, "(i)->(j)", rows.rechunk({rows.ndim - 1: -1}),
			output_dtypes=np.float64, output_sizes={"j": 3})
	if isinstance(rows, np.ma.MaskedArray):
		# A row is masked where any of its nine is: the mask of the three
		# it gives, not the nine's, which no (..., 3) result could carry.
		mask = np.ma.getmaskarray(rows)
		if kwargs or mask.ndim == 0 or mask.shape[-1] != 9:
			raise TypeError("turn_rows: a masked array of rows takes no keyword arguments and needs rows of 9")
		points = turn_rows(np.ma.getdata(rows))
		return np.ma.MaskedArray(points, mask=np.repeat(mask.any(axis=-1)[..., None], 3, axis=-1))
	if type(rows) is np.ndarray and rows.dtype.kind in "biuf" and not (rows.dtype.kind == "f"
		and rows.dtype.itemsize >= 8):
		blocks = _by_blocks(rows, kwargs)
		if blocks is not None:
			return blocks
	return _ck_formula.turn_rows(_reals(rows, "turn_rows"), **kwargs)


def _by_blocks(rows, kwargs):
	"""turn_rows of rows of another type than float64, cast a block of
	rows at a time, whatever the leading shape, into out= where given;
	None where the keywords (other than out) or out's layout ask for the
	whole array at once."""
	out = kwargs.get("out")
	if isinstance(out, tuple) and len(out) == 1:
		out = out[0]
	if set(kwargs) - {"out"} or rows.ndim == 0 or rows.shape[-1] != 9:
		return None
	shape = rows.shape[:-1] + (3,)
	if out is None:
		out = np.empty(shape)
	elif type(out) is not np.ndarray or out.dtype != np.float64 or out.shape != shape:
		return None
	flat = rows.reshape(-1, 9)
	flat_out = out.view()
	try:
		flat_out.shape = (-1, 3)  # a view of out, or out's layout allows none
	except (AttributeError, ValueError):
		return None
	for at in range(0, len(flat), _BLOCK_ROWS):
		_ck_formula.turn_rows(_ck_formula.as_float64(flat[at:at + _BLOCK_ROWS]), out=flat_out[at:at + _BLOCK_ROWS])
	return out
