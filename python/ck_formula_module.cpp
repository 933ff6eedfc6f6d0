/*
 * The Python module ck_formula: the command's arithmetic as two NumPy
 * ufuncs, so that arrays of points get the command's digits in-process.
 *
 *	turn(alpha, beta, x, y, z, omega, t0, t1) -> (x', y', z')
 *		an element-wise ufunc of eight inputs and three outputs: the
 *		command's arguments without the one that takes no part;
 *	turn_rows(a) -> b
 *		a generalized ufunc of signature (9)->(3) over rows of the
 *		command's nine arguments, as numpy.loadtxt gives them.
 *
 * Both have one loop, on doubles; NumPy casts other real types to it,
 * broadcasts, and takes out= and where=.  The loops touch no Python
 * object, so NumPy runs them without the GIL.  Each call of a loop holds
 * the caller's floating-point environment aside, computes in the default
 * one and gives the caller's back, as the C library does.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "fpenv.h"
#include "turn.h"

/* One point for each element of the broadcast inputs. */
static void
TurnLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
	npy_intp n = dimensions[0];
	SavedFp saved;
	HoldFp(&saved);
	for (npy_intp i = 0; i < n; i++) {
		double arg[9], p[3];
		/* The command's positions: the third takes no part. */
		for (int k = 0, at = 0; k < 8; k++, at += at == 1 ? 2 : 1)
			arg[at] = *(const double *)(args[k] + i * steps[k]);
		arg[2] = 0;
		TurnPoint(arg, p);
		for (int k = 0; k < 3; k++)
			*(double *)(args[8 + k] + i * steps[8 + k]) = p[k];
	}
	ReleaseFp(&saved);
}

/*
 * One point for each row: steps[0] and steps[1] go from row to row of
 * the input and of the output, steps[2] and steps[3] from element to
 * element within one, each any stride NumPy gives (negative too).
 */
static void
TurnRowsLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
	npy_intp n = dimensions[0];
	SavedFp saved;
	HoldFp(&saved);
	for (npy_intp i = 0; i < n; i++) {
		const char *in = args[0] + i * steps[0];
		char *out = args[1] + i * steps[1];
		double arg[9], p[3];
		for (int k = 0; k < 9; k++)
			arg[k] = *(const double *)(in + k * steps[2]);
		TurnPoint(arg, p);
		for (int k = 0; k < 3; k++)
			*(double *)(out + k * steps[3]) = p[k];
	}
	ReleaseFp(&saved);
}

#ifdef CK_FORMULA_CORRECTLY_ROUNDED
static const long kCorrectlyRounded = 1;
#else
static const long kCorrectlyRounded = 0;
#endif

static PyUFuncGenericFunction turn_loops[] = {TurnLoop};
static PyUFuncGenericFunction turn_rows_loops[] = {TurnRowsLoop};
static void *no_data[] = {nullptr};
static char turn_types[11] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE,
    NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
static char turn_rows_types[2] = {NPY_DOUBLE, NPY_DOUBLE};

static const char turn_doc[] =
    "turn(alpha, beta, x, y, z, omega, t0, t1) -> (x', y', z')\n"
    "\n"
    "Turn the points (x, y, z) about the axis of tilt alpha and azimuth beta\n"
    "through omega * (t1 - t0), as the ck_formula command does: \"%.14f\" of\n"
    "each result is the command's field.  Returns (x', y', z').  The command's\n"
    "third argument, which takes no part, has no place here.";
static const char turn_rows_doc[] =
    "turn_rows(a) -> b\n"
    "\n"
    "Turn rows of the ck_formula command's nine arguments, the last axis of a\n"
    "(signature (9)->(3)): each row of the result holds x', y' and z', whose\n"
    "\"%.14f\" are the command's fields for that row.";

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "ck_formula",
    "The ck_formula command's digits for NumPy arrays: turn and turn_rows.", -1, nullptr,
    nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC
PyInit_ck_formula(void)
{
	import_array();
	import_umath();
	PyObject *m = PyModule_Create(&module);
	if (m == nullptr)
		return nullptr;
	PyObject *turn = PyUFunc_FromFuncAndData(turn_loops, no_data, turn_types, 1, 8, 3,
	    PyUFunc_None, "turn", turn_doc, 0);
	PyObject *rows = PyUFunc_FromFuncAndDataAndSignature(turn_rows_loops, no_data,
	    turn_rows_types, 1, 1, 1, PyUFunc_None, "turn_rows", turn_rows_doc, 0, "(9)->(3)");
	/* What the build was made with, for the tests that keep it in step. */
	if (PyModule_AddObject(m, "turn", turn) < 0 || PyModule_AddObject(m, "turn_rows", rows) < 0 ||
	    PyModule_AddStringConstant(m, "__version__", CK_FORMULA_VERSION) < 0 ||
	    PyModule_AddStringConstant(m, "_build_flags", CK_FORMULA_BUILD_FLAGS) < 0 ||
	    PyModule_AddObject(m, "_correctly_rounded", PyBool_FromLong(kCorrectlyRounded)) < 0) {
		Py_XDECREF(turn);
		Py_XDECREF(rows);
		Py_DECREF(m);
		return nullptr;
	}
	return m;
}
