# Tests of the animator library; included from this folder's CMakeLists.txt.
if(NOT TARGET vantrel_animator_tests)
  add_executable(vantrel_animator_tests ${CMAKE_CURRENT_LIST_DIR}/animator_test.cpp)
  target_link_libraries(vantrel_animator_tests PRIVATE vantrel_animator GTest::gtest_main)
  gtest_discover_tests(vantrel_animator_tests DISCOVERY_TIMEOUT 60)
endif()
