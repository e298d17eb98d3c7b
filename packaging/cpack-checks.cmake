# Read by cpack for each package it makes, with the CPACK_ variables of the
# build folder.
if(NOT CPACK_HOPWISE_REPORTS_IN_WORKING_DIR)
  message(WARNING
    "this build writes the reports next to the program, which the package "
    "installs in /usr/bin: configure the package's build with "
    "-DHOPWISE_REPORTS_IN_WORKING_DIR=ON")
endif()
