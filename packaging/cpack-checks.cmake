# Read by cpack for each package it makes, with the CPACK_ variables of the
# build folder.
if(NOT CPACK_HOPWISE_REPORTS_IN_WORKING_DIR)
  message(WARNING
    "this build writes the reports next to the program, which the package "
    "installs in /usr/bin: configure the package's build with "
    "-DHOPWISE_REPORTS_IN_WORKING_DIR=ON")
endif()

# Both packages are dated by SOURCE_DATE_EPOCH, the time of the last commit
# unless the caller set it: the Debian generator gives every file and member
# that time, rpmbuild (a child of cpack) takes it as the build time and as
# the latest time a file may carry. So two packages of the same commit are
# the same bytes, made wherever and whenever.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND git -C ${CPACK_HOPWISE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _git_status ERROR_QUIET)
  if(_git_status EQUAL 0 AND _commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${_commit_time})
  else()
    message(WARNING
      "${CPACK_HOPWISE_SOURCE_DIR} is no git checkout and SOURCE_DATE_EPOCH "
      "is not set: the packages carry the time they are made, so no two of "
      "them are the same bytes")
  endif()
endif()
