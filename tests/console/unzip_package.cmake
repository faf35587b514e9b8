# Unzips the package into an empty folder (cmake -P): -DZIP=the zip -DFOLDER=the folder, which is
# removed with everything in it first.
if(NOT EXISTS "${ZIP}")
    message(FATAL_ERROR "no package ${ZIP} (the build's target package_zip makes it)")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "unzipping ${ZIP} failed")
endif()
