# The commands end to end from a CMake script, for a target where the
# tests' POSIX process calls do not exist (Windows, under Wine): rows of
# arguments or input, the exact bytes of standard output (a NaN's sign
# aside, but in the rows that are about it) and of standard error, and the
# exit status.
#
#	cmake -DPROGRAMS=FILE -P command_table.cmake
#
# Besides what command_test checks, the rows hold what a Windows C library
# does otherwise unless told: "\n" written as "\r\n" in text mode, input
# cut at a Control-Z in text mode, an infinity spelt 1.#INF or a NaN
# nan(ind), and a decimal tie rounded away from zero (1/32768 is
# 0.000030517578125 exactly, so to fourteen decimals ...812, to even).
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(failed 0)
# row(NAME STATUS OUT ERR INPUT PROGRAM WORD...); a word may be empty.
function(row name status out err input)
	set(words "")
	math(EXPR last "${ARGC} - 1")
	foreach(i RANGE 5 ${last})
		list(APPEND words "${ARGV${i}}")
	endforeach()
	ck_expect(diff ${name} "${out}" "${err}" ${status} "${input}" words)
	if(NOT diff STREQUAL "")
		message(NOTICE "${name}:${diff}")
		math(EXPR f "${failed} + 1")
		set(failed ${f} PARENT_SCOPE)
	endif()
endfunction()

set(pi_half 1.5707963267948966)
set(pi 3.141592653589793)
set(one_two_three "1.00000000000000\t2.00000000000000\t3.00000000000000\n")
set(zeros "0.00000000000000\t0.00000000000000\t0.00000000000000\n")
set(tie "0.00003051757812\t0.00000000000000\t0.00000000000000\n")
set(f ${ck_formula})

row(NoArguments 1 "give me 9 args not 0!\n" "" "" ${f})
row(EightArguments 1 "give me 9 args not 8!\n" "" "" ${f} 0 0 0 1 2 3 0 0)
row(TenArguments 1 "give me 9 args not 10!\n" "" "" ${f} 0 0 0 1 2 3 0 0 0 0)
row(NoTurnIsExact 0 "${one_two_three}" "" "" ${f} 0 0 0 1 2 3 0 0 0)
row(ThirdArgumentText 0 "${one_two_three}" "" "" ${f} 0 0 "any text" 1 2 3 0 0 0)
row(ThirdArgumentNumber 0 "${one_two_three}" "" "" ${f} 0 0 -7.5e300 1 2 3 0 0 0)
row(ThirdArgumentEmpty 0 "${one_two_three}" "" "" ${f} 0 0 "" 1 2 3 0 0 0)
row(NothingNumeric 0 "${zeros}" "" "" ${f} a b c d e f g h i)
row(NumericPrefixesAndSpace 0 "${one_two_three}" "" "" ${f} 0 0 0 " 1xyz" "\t2.0e0,5" +3 0 0 0)
row(MinusZeroCoordinates 0 "${zeros}" "" "" ${f} 0 0 0 -0 -0 -0 0 0 0)
row(QuarterTurnAboutY 0 "0.00000000000000\t0.00000000000000\t-1.00000000000000\n" "" ""
	${f} 0 0 0 1 0 0 ${pi_half} 0 1)
row(HalfTurnAboutYLeavesMinusZero 0 "-1.00000000000000\t0.00000000000000\t-0.00000000000000\n" "" ""
	${f} 0 0 0 1 0 0 ${pi} 0 1)
row(QuarterTurnAboutZ 0 "-1.00000000000000\t1.00000000000000\t2.00000000000000\n" "" ""
	${f} ${pi_half} 0 0 1 1 2 ${pi_half} 0 1)
row(QuarterTurnAboutX 0 "3.00000000000000\t-2.00000000000000\t1.00000000000000\n" "" ""
	${f} ${pi_half} ${pi_half} 0 3 1 2 ${pi_half} 0 1)
row(HexadecimalArguments 0 "0.00000000000000\t0.00000000000000\t-1.00000000000000\n" "" ""
	${f} 0x0p+0 0 0 0x1p+0 0 0 0x1.921fb54442d18p+0 0 0x1p0)
row(LargeCoordinateInFull 0 "100000000000000000000.00000000000000\t0.00000000000000\t0.00000000000000\n" "" ""
	${f} 0 0 0 1e20 0 0 0 0 0)
row(DecimalTieToEven 0 "${tie}" "" "" ${f} 0 0 0 0.000030517578125 0 0 0 0 0)
row(InfiniteCoordinate 0 "inf\tnan\tnan\n" "" "" ${f} 0 0 0 inf 1 2 0 0 0)
row(MinusInfiniteCoordinate 0 "-inf\tnan\tnan\n" "" "" ${f} 0 0 0 -inf 1 2 0 0 0)
row(NanCoordinate 0 "nan\tnan\tnan\n" "" "" ${f} 0 0 0 nan 1 2 0 0 0)
row(InfiniteRate 0 "nan\tnan\tnan\n" "" "" ${f} 0 0 0 1 2 3 infinity 0 1)

# A NaN's sign, compared: these rows are for x86-64, whose default NaN
# (of inf - inf, 0 inf) has its sign bit set, and glibc writes that sign.
# Windows' C library writes none unless the programs write it themselves.
# The rate and time of the last row are NaNs of both signs, which the
# batch command's written-out products must pass on as the command does.
set(ck_nan_signs ON)
set(nan_rows "0 0 0 inf 1 2 0 0 0\n0 0 0 -nan 1 2 0 0 0\n0 0 0 nan 1 2 0 0 0\n0 0 0 1 2 3 nan -nan 0\n")
set(nan_out "inf\t-nan\t-nan\n-nan\t-nan\t-nan\nnan\tnan\tnan\nnan\tnan\tnan\n")
row(InfiniteCoordinateNanSigns 0 "inf\t-nan\t-nan\n" "" "" ${f} 0 0 0 inf 1 2 0 0 0)
row(MinusNanCoordinateNanSigns 0 "-nan\t-nan\t-nan\n" "" "" ${f} 0 0 0 -nan 1 2 0 0 0)
row(NanCoordinateNanSigns 0 "nan\tnan\tnan\n" "" "" ${f} 0 0 0 nan 1 2 0 0 0)
row(NanRateAndTimeNanSigns 0 "nan\tnan\tnan\n" "" "" ${f} 0 0 0 1 2 3 nan -nan 0)
file(WRITE nan-signs.txt "${nan_rows}")
row(BatchNanSigns 0 "${nan_out}" "" "" ${ck_formula_batch} nan-signs.txt)
row(BatchThreadsNanSigns 0 "${nan_out}" "" "" ${ck_formula_batch} -j 2 nan-signs.txt)
set(ck_nan_signs OFF)

# The batch command: input files written here, named as given, so that the
# message names them as they are.
set(b ${ck_formula_batch})
set(turned "3.07801585855742\t-2.75735915955668\t-1.58142778516057\n")
file(WRITE crlf.txt "0 0 0 1 2 3 0 0 0\r\n0.5\t1.25 0 1.5 -2.75 3.125 0.5 0 2.5\r\n1 2 3\r\n"
	"0 0 0 0.000030517578125 0 0 0 0 0")
row(BatchCrlfLinesAndABadOne 1 "${one_two_three}${turned}give me 9 args not 3!\n${tie}"
	"ck_formula_batch: 1 line without 9 fields, the first crlf.txt:3 (3 fields)\n" "" ${b} crlf.txt)
string(ASCII 26 control_z)
file(WRITE control-z.txt "0 0 0 1 2 3 0 0 0\n${control_z}\n0 0 0 0.000030517578125 0 0 0 0 0\n")
set(out "${one_two_three}give me 9 args not 1!\n${tie}")
row(BatchControlZInAFile 1 "${out}"
	"ck_formula_batch: 1 line without 9 fields, the first control-z.txt:2 (1 field)\n" "" ${b} control-z.txt)
row(BatchControlZOnStandardInput 1 "${out}"
	"ck_formula_batch: 1 line without 9 fields, the first (standard input):2 (1 field)\n"
	control-z.txt ${b})
row(BatchThreads 1 "${out}${one_two_three}${turned}give me 9 args not 3!\n${tie}"
	"ck_formula_batch: 2 lines without 9 fields, the first control-z.txt:2 (1 field)\n" "" ${b} -j 3 control-z.txt crlf.txt)
row(BatchNoSuchFile 2 ""
	"ck_formula_batch: no-such-file.txt: No such file or directory\n" "" ${b} no-such-file.txt)

if(failed GREATER 0)
	message(FATAL_ERROR "${failed} rows differ")
endif()
