# CMake generated Testfile for 
# Source directory: /work/main/tests/linux
# Build directory: /work/main/build/tests/linux
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/linux/local_clock_tests[1]_include.cmake")
include("/work/main/build/tests/linux/local_clock_refused_tests[1]_include.cmake")
include("/work/main/build/tests/linux/page_fetch_tests[1]_include.cmake")
