// The rotation of ck_formula over a whole file in DuckDB, as its own SQL:
// read_csv of the nine space-separated columns, the five products written
// out with their constant factors dropped, as src/turn_expanded.cpp has
// them (and bench/rotate_fast.py for NumPy), printf's "%.14f" for the
// three fields of a line, and COPY ... TO the output file.
//
//	node bench/rotate_duckdb.mjs [-t THREADS] [-s] INPUT OUTPUT
//
// The module @duckdb/node-api is found from NODE_PATH's directory or the
// usual places (bench/peers.sh installs it in a directory of its own).
// -t sets DuckDB's threads (default 1); -s prints the seconds the query
// took inside the process to standard error, start-up left out.
import { createRequire } from 'node:module';
import path from 'node:path';

const args = process.argv.slice(2);
let threads = 1, say = false;
while (args.length && args[0].startsWith('-')) {
	const o = args.shift();
	if (o === '-t') threads = Number(args.shift());
	else if (o === '-s') say = true;
	else { console.error(`rotate_duckdb.mjs: unknown option ${o}`); process.exit(2); }
}
if (args.length !== 2 || !(threads >= 1)) {
	console.error('usage: node bench/rotate_duckdb.mjs [-t THREADS] [-s] INPUT OUTPUT');
	process.exit(2);
}
const [input, output] = args.map((p) => path.resolve(p));
const from = process.env.NODE_PATH ? path.join(process.env.NODE_PATH, 'x.js') : import.meta.url;
const { DuckDBInstance } = createRequire(from)('@duckdb/node-api');

const q = (s) => "'" + s.replaceAll("'", "''") + "'";
const cols = ['a', 'b', 'u', 'x', 'y', 'z', 'w', 't0', 't1'];
// Each step a SELECT over the one before, so that every product is one
// double operation on doubles, in the order the program makes them.
const steps = [
	'sin(a) AS sa, cos(a) AS ca, sin(b) AS sb, cos(b) AS cb, ' +
		'sin((t1 - t0) * w) AS st, cos((t1 - t0) * w) AS ct, x, y, z',
	'*, (-sa) * (-st) AS a10, (-sa) * ct AS a12, ca * (-st) AS a20, ca * ct AS a22, ' +
		'st * (-sa) AS b01, st * ca AS b02',
	'*, ca * ca + a12 * (-sa) AS b11, ca * sa + a12 * ca AS b12, ' +
		'sa * ca + a22 * (-sa) AS b21, sa * sa + a22 * ca AS b22',
	'*, cb * ct + sb * a20 AS c00, cb * b01 + sb * b21 AS c01, cb * b02 + sb * b22 AS c02, ' +
		'(-sb) * ct + cb * a20 AS c20, (-sb) * b01 + cb * b21 AS c21, (-sb) * b02 + cb * b22 AS c22',
	'c00 * cb + c02 * sb AS r00, c00 * (-sb) + c02 * cb AS r02, ' +
		'a10 * cb + b12 * sb AS r10, a10 * (-sb) + b12 * cb AS r12, ' +
		'c20 * cb + c22 * sb AS r20, c20 * (-sb) + c22 * cb AS r22, c01, b11, c21, x, y, z',
];
let sql = `SELECT * FROM read_csv(${q(input)}, delim = ' ', header = false, auto_detect = false, ` +
	`columns = {${cols.map((c) => `'${c}': 'DOUBLE'`).join(', ')}})`;
for (const s of steps) sql = `SELECT ${s} FROM (${sql})`;
const zero = 'CAST(0 AS DOUBLE)';
sql = `SELECT printf('%.14f\t%.14f\t%.14f', ${zero} + r00 * x + c01 * y + r02 * z, ` +
	`${zero} + r10 * x + b11 * y + r12 * z, ${zero} + r20 * x + c21 * y + r22 * z) FROM (${sql})`;

const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
await con.run(`SET threads = ${threads}`);
const t = performance.now();
await con.run(`COPY (${sql}) TO ${q(output)} (FORMAT csv, HEADER false, QUOTE '')`);
if (say) console.error(((performance.now() - t) / 1000).toFixed(6));
