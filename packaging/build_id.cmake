# Writes OUT, a header defining BM_BUILD_ID: the commit of the sources in SOURCE as git describes
# it ("-dirty" when the tree differs from it), or "unknown" outside a git tree. The file is
# rewritten only when the id changes, so an unchanged tree rebuilds nothing.
execute_process(COMMAND git describe --always --dirty --abbrev=12
                WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE id
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT id)
  set(id "unknown")
endif()
set(text "#define BM_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
