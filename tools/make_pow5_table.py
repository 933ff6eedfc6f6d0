"""Write src/pow5_table.h, the powers of five that src/read_number.h reads
decimal numbers with (the Eisel-Lemire method): declared wherever it is
included, defined where POW5_TABLE is (read_number.cpp, once).

    python3 tools/make_pow5_table.py > src/pow5_table.h

For each q in [-342, 308], 5^q to 128 bits, its leading bit at bit 127:
for q >= 0 the leading 128 bits of 5^q, cut off; for -27 <= q < 0, where
5^-q < 2^64, floor(2^b / 5^-q) + 1 for the b that leaves 128 bits; below,
floor(2^b / 5^-q) + 1 to 2b bits, cut off to its leading 128.  These are
the entries the method's error bounds are proved for.
"""
LOW, HIGH = -342, 308


def entry(q):
    if q >= 0:
        c = 5 ** q
        while c < 1 << 127:
            c <<= 1
        while c >= 1 << 128:
            c >>= 1
        return c
    p = 5 ** -q
    z = p.bit_length()		# 2^(z-1) < p < 2^z
    b = z + 127 if q >= -27 else 2 * z + 128
    c = (1 << b) // p + 1
    while c >= 1 << 128:
        c >>= 1
    return c


def main():
    print("/* Made by tools/make_pow5_table.py: do not edit. */")
    print("#define POW5_LOW (%d)" % LOW)
    print("#define POW5_HIGH %d" % HIGH)
    print("extern const uint64_t kPow5[%d][2];" % (HIGH - LOW + 1))
    print("#ifdef POW5_TABLE")
    print("const uint64_t kPow5[%d][2] = {" % (HIGH - LOW + 1))
    for q in range(LOW, HIGH + 1):
        c = entry(q)
        print("\t{0x%016xu, 0x%016xu},\t/* 5^%d */" % (c >> 64, c & (2 ** 64 - 1), q))
    print("};")
    print("#endif")


main()
