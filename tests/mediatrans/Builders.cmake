# Builders of valid media-link inputs, free of any test framework: the tests build their cases
# with them and the fuzz harnesses their seed corpora. Included by this folder and by the fuzz
# sub-build of tests/fuzz, which builds no tests.
# On-air frames, radiotap headers as a monitor interface reports them, retransmission requests.
add_library(vx_mediatrans_samples STATIC ${CMAKE_CURRENT_LIST_DIR}/MediatransSamples.cpp)
target_include_directories(vx_mediatrans_samples PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vx_mediatrans_samples PUBLIC vx_mediatrans)

# The golden vectors of the datagram layouts.
add_library(vx_test_mediatrans_golden STATIC ${CMAKE_CURRENT_LIST_DIR}/GoldenDatagrams.cpp)
target_include_directories(vx_test_mediatrans_golden PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vx_test_mediatrans_golden PUBLIC vx_mediatrans)

# Erasure-coded blocks of the broadcast link and the frames that carry them, as captured.
add_library(vx_test_broadcast_blocks STATIC ${CMAKE_CURRENT_LIST_DIR}/BroadcastBlocks.cpp)
target_include_directories(vx_test_broadcast_blocks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vx_test_broadcast_blocks PUBLIC vx_mediatrans)
