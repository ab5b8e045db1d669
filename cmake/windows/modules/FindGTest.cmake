# In a cross-build GoogleTest is built from its sources by cmake/windows.cmake;
# this finds the targets that made.
include(FindPackageHandleStandardArgs)
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(GTest_FOUND_TARGETS TRUE)
endif()
find_package_handle_standard_args(GTest REQUIRED_VARS GTest_FOUND_TARGETS)
