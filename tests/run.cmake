# Running a built program from a CMake script (cmake -P), behind the
# emulator of a cross build: for the tests of a target where the tests'
# own POSIX process calls do not exist.  The caller passes -DPROGRAMS=FILE,
# the file tests/CMakeLists.txt generates, which sets ck_emulator (a list,
# empty for a native build), ck_formula and ck_formula_batch.
cmake_minimum_required(VERSION 3.20)
include(${PROGRAMS})

# Files for the output of one call, named for this script's run alone:
# tests run at once in the same directory.
string(RANDOM LENGTH 12 ck_scratch)
set(ck_scratch ${CMAKE_CURRENT_BINARY_DIR}/run-${ck_scratch})

# ck_read_bytes(VAR FILE) sets VAR to the bytes of FILE, every "\r" kept:
# file(READ) as text drops them, so the file is read in hexadecimal.
function(ck_read_bytes var file)
	file(READ ${file} hex HEX)
	string(REGEX MATCHALL ".." bytes "${hex}")
	set(text "")
	foreach(b IN LISTS bytes)
		math(EXPR c "0x${b}")
		string(ASCII ${c} ch)
		string(APPEND text "${ch}")
	endforeach()
	set(${var} "${text}" PARENT_SCOPE)
endfunction()

# ck_run(VAR INPUT LIST) runs the words of the list LIST (the program
# first) with the file INPUT, or nothing when it is empty, as standard
# input, in the current directory, and sets VAR_out, VAR_err and
# VAR_status.  Every word goes through as one argument, an empty one
# included, which a list expanded into execute_process would drop.  The
# output goes through files: execute_process takes the "\r" out of every
# "\r\n" it captures in a variable, and a wineserver that a call starts
# would hold a pipe open for seconds after the call has ended.
function(ck_run var input words_var)
	set(code "execute_process(COMMAND")
	foreach(w IN LISTS ck_emulator ${words_var})
		string(APPEND code " [==[${w}]==]")
	endforeach()
	if(NOT input STREQUAL "")
		string(APPEND code " INPUT_FILE [==[${input}]==]")
	endif()
	string(APPEND code " OUTPUT_FILE [==[${ck_scratch}.out]==]"
		" ERROR_FILE [==[${ck_scratch}.err]==] RESULT_VARIABLE status)")
	cmake_language(EVAL CODE "${code}")
	ck_read_bytes(out ${ck_scratch}.out)
	ck_read_bytes(err ${ck_scratch}.err)
	file(REMOVE ${ck_scratch}.out ${ck_scratch}.err)
	set(${var}_out "${out}" PARENT_SCOPE)
	set(${var}_err "${err}" PARENT_SCOPE)
	set(${var}_status "${status}" PARENT_SCOPE)
endfunction()

# IEEE 754 leaves a NaN's sign open, and processors differ: ignore it.
function(ck_sign_blind var text)
	string(REPLACE "-nan" "nan" text "${text}")
	set(${var} "${text}" PARENT_SCOPE)
endfunction()

# ck_run_checked(VAR NAME INPUT LIST STATUS) is ck_run, but for Wine.
# Wine, rarely (some 3 calls in 10,000), ends a process with status 1
# before it has written anything; the same call run again behaves.  A call
# that ends with another status than STATUS and no output at all is run
# once more, and that is said on standard error: the caller compares what
# the second run gives, so a real fault still fails.
function(ck_run_checked var name input words_var want_status)
	ck_run(r "${input}" ${words_var})
	if(r_out STREQUAL "" AND r_err STREQUAL "" AND NOT r_status STREQUAL want_status)
		message(NOTICE "${name}: status ${r_status} and no output, running it once more")
		ck_run(r "${input}" ${words_var})
	endif()
	set(${var}_out "${r_out}" PARENT_SCOPE)
	set(${var}_err "${r_err}" PARENT_SCOPE)
	set(${var}_status "${r_status}" PARENT_SCOPE)
endfunction()

# ck_expect(VAR NAME OUT ERR STATUS INPUT LIST) runs the words of LIST as
# ck_run_checked does and sets VAR to an empty string when standard output
# is OUT (a NaN's sign aside, unless the caller has set ck_nan_signs),
# standard error ERR and the status STATUS, else to what differs.
# Standard error is compared with its "\r" taken out: on Windows it is
# left in text mode, where "\n" goes out as "\r\n".
function(ck_expect var name want_out want_err want_status input words_var)
	ck_run_checked(r "${name}" "${input}" ${words_var} "${want_status}")
	set(got "${r_out}")
	set(want "${want_out}")
	if(NOT ck_nan_signs)
		ck_sign_blind(got "${got}")
		ck_sign_blind(want "${want}")
	endif()
	string(REPLACE "\r" "" r_err "${r_err}")
	set(diff "")
	if(NOT got STREQUAL want)
		string(REPLACE "\r" "\\r" shown "${r_out}")
		string(APPEND diff "\n  stdout [${shown}]\n  wanted [${want_out}]")
	endif()
	if(NOT r_err STREQUAL want_err)
		string(APPEND diff "\n  stderr [${r_err}]\n  wanted [${want_err}]")
	endif()
	if(NOT r_status STREQUAL want_status)
		string(APPEND diff "\n  status ${r_status}, wanted ${want_status}")
	endif()
	set(${var} "${diff}" PARENT_SCOPE)
endfunction()
