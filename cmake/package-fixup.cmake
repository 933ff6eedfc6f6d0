# Run by cpack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# what CPack cannot say itself in libck-formula1.  It writes postinst and
# postrm to call ldconfig for any shared library in /usr/lib; the package's
# ldconfig trigger does that already, and a postrm would keep the package
# in dpkg's "rc" state after its removal.  And it has no Multi-Arch field:
# the shared library is co-installable with itself for other
# architectures, its files in /usr/share the same for all.  The package is
# unpacked with dpkg-deb, changed and packed again.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	if(NOT deb MATCHES "/libck-formula1_[^/]*\\.deb$")
		continue()
	endif()
	set(dir ${CPACK_TOPLEVEL_DIRECTORY}/libck-formula1-fixup)
	file(REMOVE_RECURSE ${dir})
	execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${dir} COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE ${dir}/DEBIAN/postinst ${dir}/DEBIAN/postrm)
	file(READ ${dir}/DEBIAN/control control)
	if(NOT control MATCHES "(^|\n)Multi-Arch:")
		string(STRIP "${control}" control)
		file(WRITE ${dir}/DEBIAN/control "${control}\nMulti-Arch: same\n")
	endif()
	execute_process(COMMAND dpkg-deb --root-owner-group --build ${dir} ${deb}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE ${dir})
endforeach()
