# A dask array of rows through turn_rows, block by block, on a LocalCluster
# of two worker processes on 127.0.0.1: bit for bit what one call gives.
import numpy as np
import pytest

import ck_formula

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")


def test_rows_on_a_cluster_of_two_workers(golden):
	rng = np.random.default_rng(18)
	rows = np.vstack([golden.args, rng.uniform(-1e3, 1e3, (20000, 9))])
	want = ck_formula.turn_rows(rows)
	with distributed.LocalCluster(
		n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None, processes=True
	) as cluster, distributed.Client(cluster) as client:
		# Blocks of uneven length, so that no block boundary is a round number.
		lazy = da.from_array(rows, chunks=((997,) * 20 + (rows.shape[0] - 997 * 20,), 9))
		got = da.apply_gufunc(ck_formula.turn_rows, "(i)->(j)", lazy, output_dtypes=float,
			output_sizes={"j": 3}).compute()
		by_blocks = lazy.map_blocks(ck_formula.turn_rows, chunks=(lazy.chunks[0], (3,)), dtype=float)
		got_blocks = client.compute(by_blocks).result()
		workers = client.run(lambda: __import__("ck_formula").__file__)
	assert len(workers) == 2
	assert np.array_equal(got.view(np.uint64), want.view(np.uint64))
	assert np.array_equal(got_blocks.view(np.uint64), want.view(np.uint64))
