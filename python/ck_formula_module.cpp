/*
 * The extension module _ck_formula: the command's arithmetic as two NumPy
 * ufuncs, so that arrays of points get the command's digits in-process.
 * The package ck_formula (python/ck_formula/) calls them.
 *
 *	turn(alpha, beta, unused, x, y, z, omega, t0, t1) -> (x', y', z')
 *		an element-wise ufunc of nine inputs and three outputs, the
 *		command's arguments in the command's order; the third takes part
 *		in broadcasting only and is never read;
 *	turn_rows(a) -> b
 *		a generalized ufunc of signature (9)->(3) over rows of the
 *		command's nine arguments, as numpy.loadtxt gives them.
 *
 * Both have a loop on doubles and one on long doubles, which NumPy would
 * not cast to double: that loop rounds each to double itself, in the
 * default rounding mode as the command's reading does.  The other real
 * types the package casts to double with as_float64 (below) before the
 * call, since NumPy would cast them in the caller's environment.  NumPy
 * broadcasts, and takes out= and where=.
 * The loops turn the points with TurnPoints, eight at a time where the
 * processor has the lanes, each point TurnPoint's doubles.  They touch
 * no Python object, so NumPy runs them without the GIL.  Each call of a
 * loop holds the caller's floating-point environment aside, computes in
 * the default one and gives the caller's back, exception flags included,
 * as the C library does: NumPy, which reads the flags after a loop, sees
 * none that the arithmetic raised.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <fenv.h>

#include <type_traits>

#include "fpenv.h"
#include "turn_points.h"

/* The positions of the command's arguments that take part: all but the third. */
static const int kUsed[] = {0, 1, 3, 4, 5, 6, 7, 8};

/*
 * The caller's floating-point environment, held aside for the length of
 * one call of a loop.  Doubles need only what the arithmetic uses
 * (fpenv.h); long doubles are rounded to double by the x87 unit on x86,
 * whose rounding mode and flags that leaves alone, so for them the whole
 * environment is held as well.
 */
template <typename T>
struct HeldFp {
	SavedFp saved;
	HeldFp() { HoldFp(&saved); }
	~HeldFp() { ReleaseFp(&saved); }
};

template <>
struct HeldFp<long double> {
	fenv_t env;
	SavedFp saved;
	HeldFp()
	{
		fegetenv(&env);
		fesetenv(FE_DFL_ENV);
		HoldFp(&saved);
	}
	~HeldFp()
	{
		ReleaseFp(&saved);
		fesetenv(&env);
	}
};

/*
 * Points go through TurnPoints a chunk at a time, gathered into rows of
 * nine and scattered back: it turns eight at once with TurnPoint's bits.
 * Both loops come here.  Point i's argument k is at in[k] + i in_step[k],
 * its coordinate k goes to out[k] + i out_step[k]: any strides NumPy
 * gives, negative too.
 */
enum { kChunk = 64 };

template <typename T>
static void
TurnStrided(npy_intp n, char *const in[9], const npy_intp in_step[9], char *const out[3],
    const npy_intp out_step[3])
{
	double rows[kChunk * 9], p[kChunk * 3];
	for (npy_intp i = 0; i < n; i += kChunk) {
		npy_intp m = n - i < kChunk ? n - i : kChunk;
		for (npy_intp j = 0; j < m; j++) {
			for (int k : kUsed)
				rows[9 * j + k] = (double)*(const T *)(in[k] + (i + j) * in_step[k]);
			rows[9 * j + 2] = 0;
		}
		TurnPoints((size_t)m, rows, p);
		for (npy_intp j = 0; j < m; j++)
			for (int k = 0; k < 3; k++)
				*(double *)(out[k] + (i + j) * out_step[k]) = p[3 * j + k];
	}
}

/* One point for each element of the broadcast inputs, each of its own stride. */
template <typename T>
static void
TurnLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
	HeldFp<T> held;
	TurnStrided<T>(dimensions[0], args, steps, args + 9, steps + 9);
}

/*
 * One point for each row: steps[0] and steps[1] go from row to row of
 * the input and of the output, steps[2] and steps[3] from element to
 * element within one.
 */
template <typename T>
static void
TurnRowsLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
	npy_intp n = dimensions[0];
	HeldFp<T> held;
	/*
	 * Rows of nine doubles one after another, into rows of three: turned
	 * where they are.  NumPy has copied an operand that overlaps another
	 * (a core dimension of 9 against one of 3 is never the same element).
	 */
	const npy_intp d = (npy_intp)sizeof(double);
	if (std::is_same<T, double>::value && steps[0] == 9 * d && steps[2] == d && steps[1] == 3 * d &&
	    steps[3] == d) {
		TurnPoints((size_t)n, (const double *)args[0], (double *)args[1]);
		return;
	}
	char *in[9], *out[3];
	npy_intp in_step[9], out_step[3];
	for (int k = 0; k < 9; k++) {
		in[k] = args[0] + k * steps[2];
		in_step[k] = steps[0];
	}
	for (int k = 0; k < 3; k++) {
		out[k] = args[1] + k * steps[3];
		out_step[k] = steps[1];
	}
	TurnStrided<T>(n, in, in_step, out, out_step);
}

/*
 * as_float64(a): a.astype(numpy.float64) with the caller's floating-point
 * environment held aside, so that an integer of more than 53 bits or a
 * subnormal float32 reads as its exact value rounded to nearest, as the
 * command reads the same number, whatever rounding mode, flush-to-zero
 * or denormals-are-zero the caller has set, and with no trap of the
 * caller's unmasked: NumPy's casts run in the calling thread, in its
 * environment.  The caller's flags are given back as they were.
 */
static PyObject *
AsFloat64(PyObject *, PyObject *a)
{
	HeldFp<long double> held;
	return PyObject_CallMethod(a, "astype", "O", (PyObject *)&PyDoubleArrType_Type);
}

static PyMethodDef methods[] = {
    {"as_float64", AsFloat64, METH_O,
	"as_float64(a)\n\na.astype(numpy.float64) in the default floating-point environment."},
    {nullptr, nullptr, 0, nullptr}};

#ifdef CK_FORMULA_CORRECTLY_ROUNDED
static const long kCorrectlyRounded = 1;
#else
static const long kCorrectlyRounded = 0;
#endif

/*
 * The loops and their types, doubles first: NumPy takes the first loop to
 * which it can cast the inputs safely.  NumPy only reads the data and
 * type tables; NumPy 1's prototypes lack the const that NumPy 2's have.
 * The table of loops stays writable, as NumPy's API lets a caller
 * replace a loop.
 */
#define D NPY_DOUBLE
#define G NPY_LONGDOUBLE
static PyUFuncGenericFunction turn_loops[] = {TurnLoop<double>, TurnLoop<long double>};
static PyUFuncGenericFunction turn_rows_loops[] = {TurnRowsLoop<double>, TurnRowsLoop<long double>};
static void *const no_data[] = {nullptr, nullptr};
static const char turn_types[] = {D, D, D, D, D, D, D, D, D, D, D, D, G, G, G, G, G, G, G, G, G, D, D, D};
static const char turn_rows_types[] = {D, D, G, D};
#undef D
#undef G

static const char turn_doc[] =
    "turn(alpha, beta, unused, x, y, z, omega, t0, t1, /, out=None, *, where=True, ...)\n"
    "\n"
    "The ufunc under ck_formula.turn, which see; nine inputs, three outputs.";
static const char turn_rows_doc[] =
    "turn_rows(a, /, out=None, *, where=True, ...)\n"
    "\n"
    "The generalized ufunc (9)->(3) under ck_formula.turn_rows, which see.";

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_ck_formula",
    "The ufuncs under the package ck_formula, turn and turn_rows, and as_float64.", -1, methods,
    nullptr, nullptr, nullptr, nullptr};

/* PyModule_AddObject takes the reference only when it succeeds. */
static int
AddObject(PyObject *m, const char *name, PyObject *o)
{
	if (o == nullptr)
		return -1;
	if (PyModule_AddObject(m, name, o) < 0) {
		Py_DECREF(o);
		return -1;
	}
	return 0;
}

PyMODINIT_FUNC
PyInit__ck_formula(void)
{
	import_array();
	import_umath();
	PyObject *m = PyModule_Create(&module);
	if (m == nullptr)
		return nullptr;
	if (AddObject(m, "turn",
		PyUFunc_FromFuncAndData(turn_loops, const_cast<void **>(no_data),
		const_cast<char *>(turn_types), 2, 9, 3, PyUFunc_None, "turn", turn_doc, 0)) < 0 ||
	    AddObject(m, "turn_rows",
		PyUFunc_FromFuncAndDataAndSignature(turn_rows_loops, const_cast<void **>(no_data),
		const_cast<char *>(turn_rows_types), 2, 1, 1, PyUFunc_None, "turn_rows",
		turn_rows_doc, 0, "(9)->(3)")) < 0 ||
	    PyModule_AddStringConstant(m, "__version__", CK_FORMULA_VERSION) < 0 ||
	    AddObject(m, "correctly_rounded", PyBool_FromLong(kCorrectlyRounded)) < 0) {
		Py_DECREF(m);
		return nullptr;
	}
	return m;
}
