# The peer process of the shared-memory transport (two-process tests and benchmark):
#   bv_shmem_peer(<target that runs it>) builds shmem_peer and hands its path to the target as
#   BV_SHMEM_PEER.
function(bv_shmem_peer USER)
  if(NOT TARGET shmem_peer)
    add_executable(shmem_peer ${PROJECT_SOURCE_DIR}/tests/QtSharedMemTransp/Peer/ShMemPeer.cpp)
    target_link_libraries(shmem_peer PRIVATE QtSharedMemTransp)
  endif()
  add_dependencies(${USER} shmem_peer)
  target_compile_definitions(${USER} PRIVATE BV_SHMEM_PEER="$<TARGET_FILE:shmem_peer>")
endfunction()
