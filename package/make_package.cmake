# Makes the package (cmake -P, from package/CMakeLists.txt):
#   -DSTRIP= -DOBJCOPY=        the cross binutils
#   -DPROGRAMS=a.dll|b.exe     the built programs, as the build left them (with debug info)
#   -DGUIDE=GUIDE.txt.in       the guide's text, UTF-8 with LF; @VERSION@, @VERSION_URL@,
#                              @BUCKET_URL@ and @BUCKET_DOMAIN@ are filled in
#   -DVERSION= -DVERSION_URL= -DBUCKET_URL= -DBUCKET_DOMAIN=
#   -DWORK=folder              emptied and used for the files
#   -DZIP= -DSYMBOLS_ZIP=      the two zips written
# Each program is copied, its debug info kept apart (objcopy --only-keep-debug), stripped and
# given a debug link to NAME.debug (which the symbols zip holds). The zips are written under a
# temporary name and then renamed, so a failed run leaves no half zip behind.

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/symbols" RESULT_VARIABLE status
                    ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "package: ${ARGN} failed (${status}): ${error}")
    endif()
endfunction()

function(zip target folder)
    set(partial "${target}.partial")
    file(REMOVE "${partial}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${partial}" --format=zip ${ARGN}
                    WORKING_DIRECTORY "${folder}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "package: writing ${target} failed")
    endif()
    file(RENAME "${partial}" "${target}")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/files" "${WORK}/symbols")

string(REPLACE "|" ";" programs "${PROGRAMS}")
set(names "")
set(debug_names "")
foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    # The debug link is made in the symbols folder, where objcopy finds NAME.debug to take its
    # checksum; the stripped program then moves to the package's files.
    file(COPY "${program}" DESTINATION "${WORK}/symbols")
    run("${OBJCOPY}" --only-keep-debug "${name}" "${name}.debug")
    run("${STRIP}" --strip-all "${name}")
    run("${OBJCOPY}" "--add-gnu-debuglink=${name}.debug" "${name}")
    file(RENAME "${WORK}/symbols/${name}" "${WORK}/files/${name}")
    list(APPEND names "${name}")
    list(APPEND debug_names "${name}.debug")
endforeach()

# The guide: UTF-8 with a byte-order mark and CRLF line ends.
file(READ "${GUIDE}" text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/files/GUIDE.txt" "${bom}${text}")
list(APPEND names GUIDE.txt)

# SHA256SUMS in sha256sum's text format: the hash, two blanks, the name, LF.
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 "${WORK}/files/${name}" hash)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${WORK}/files/SHA256SUMS" "${sums}")
list(APPEND names SHA256SUMS)

zip("${ZIP}" "${WORK}/files" ${names})
zip("${SYMBOLS_ZIP}" "${WORK}/symbols" ${debug_names})
