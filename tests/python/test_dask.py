# Dask arrays through the module: the README's lines as written, and rows
# on a LocalCluster of two worker processes on 127.0.0.1, each held to the
# digits of the batch command.
import numpy as np
import pytest

import ck_formula
from conftest import command_fields, fields, readme_examples

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")


def test_the_readme_lines_work_as_written(capsys):
	code, shown = [e for e in readme_examples() if "import dask" in e[0]][0]
	names = {}
	exec(compile(code, "docs/python.md", "exec"), names)
	assert capsys.readouterr().out == shown
	rows = names["rows"].compute()
	want = command_fields(rows)
	assert len(want) == len(rows)
	lazy = {k: names[k] for k in ("points", "by_blocks", "by_gufunc")}
	lazy["turn"] = da.stack([names["x"], names["y"], names["z"]], axis=-1)
	for name, value in lazy.items():
		assert isinstance(value, da.Array), name
		assert fields(value.compute()) == want, name


def test_rows_of_columns_in_several_chunks(golden):
	lazy = da.from_array(golden.args, chunks=(50, 4))
	assert fields(ck_formula.turn_rows(lazy).compute()) == fields(ck_formula.turn_rows(golden.args))


@pytest.mark.parametrize("columns", [
	lambda rows: [da.from_array(c, chunks=50 if i % 2 else 125) for i, c in enumerate(rows.T)],
	lambda rows: [da.from_array(c, chunks=40) if i == 3 else c for i, c in enumerate(rows.T)],
	lambda rows: [da.from_array(c[:, None], chunks=(70, 1)) if i == 0 else c[:1] for i, c in enumerate(rows.T)],
], ids=["chunks differ", "one Dask column among NumPy ones", "broadcast"])
def test_columns_are_aligned_as_element_wise_functions_align_them(golden, columns):
	lazy = ck_formula.turn(*columns(golden.args))
	assert all(isinstance(c, da.Array) for c in lazy)
	got = np.stack(da.compute(*lazy), axis=-1).reshape(-1, 3)
	want = np.stack(ck_formula.turn(*map(np.asarray, columns(golden.args))), axis=-1).reshape(-1, 3)
	assert fields(got) == fields(want)


@pytest.mark.parametrize("call", [
	lambda rows: ck_formula.turn_rows(rows, out=np.empty((4, 3))),
	lambda rows: ck_formula.turn_rows(rows[:, :8]),
	lambda rows: ck_formula.turn(*rows.T, where=True),
], ids=["out=", "eight columns", "where="])
def test_what_a_dask_array_cannot_do_is_refused_at_once(call):
	with pytest.raises((TypeError, ValueError)):
		call(da.zeros((4, 9), chunks=(2, 3)))


def test_rows_on_a_cluster_of_two_workers(golden):
	rng = np.random.default_rng(18)
	rows = np.vstack([golden.args, rng.uniform(-1e3, 1e3, (20000, 9))])
	want = command_fields(rows)
	with distributed.LocalCluster(
		n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None, processes=True
	) as cluster, distributed.Client(cluster) as client:
		# Blocks of uneven length, so that no block boundary is a round number.
		lazy = da.from_array(rows, chunks=((997,) * 20 + (rows.shape[0] - 997 * 20,), 9))
		got = client.compute(ck_formula.turn_rows(lazy)).result()
		got_columns = client.compute(da.stack(ck_formula.turn(*lazy.T), axis=-1)).result()
		workers = client.run(lambda: __import__("ck_formula").__file__)
	assert len(workers) == 2
	assert fields(got) == want
	assert fields(got_columns) == want
