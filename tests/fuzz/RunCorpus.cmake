# Runs one harness once over each input of its seed corpus and of the inputs kept beside it (the
# reproducers of mended crashes): the regression test of a harness.
#   cmake -DHARNESS=path -DSEEDS=dir -DKEPT=dir -DCRASHES=dir -P RunCorpus.cmake
file(GLOB seeds "${SEEDS}/*")
if(NOT seeds)
  message(FATAL_ERROR "no seed corpus in ${SEEDS}")
endif()
# libFuzzer stops without running anything when it is given a folder that does not exist.
set(folders ${SEEDS})
if(IS_DIRECTORY "${KEPT}")
  list(APPEND folders ${KEPT})
endif()
file(MAKE_DIRECTORY ${CRASHES})
execute_process(COMMAND ${HARNESS} -runs=0 -timeout=60 -artifact_prefix=${CRASHES}/ ${folders}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HARNESS} failed (${result}) on an input of ${folders}; the input is in "
    "${CRASHES}")
endif()
