# Run by cpack once it has installed the files to package and before it
# packs them: every file and folder takes the time SOURCE_DATE_EPOCH
# (cpack-checks.cmake), whatever the times of the checkout and the build.
# The Debian generator dates them so itself, but rpmbuild only brings later
# times down to it, and a checkout brought up to date by a pull keeps the
# times of the files the last commits did not touch, older than it.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "the files in ${CPACK_TEMPORARY_DIRECTORY} cannot be dated")
  endif()
endif()
