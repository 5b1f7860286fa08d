# cloud_load_core: the load generator's client, accounts and checks, as a library so that the
# cloud tests can run the generator's own check against a store that misbehaves. Included from
# tests/cloud or bench/cloud, whichever comes first.
add_library(cloud_load_core STATIC ${CMAKE_CURRENT_LIST_DIR}/load_accounts.cpp ${CMAKE_CURRENT_LIST_DIR}/load_phase.cpp)
target_include_directories(cloud_load_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cloud_load_core PUBLIC candy_cloud candyworks_options PRIVATE Threads::Threads)
