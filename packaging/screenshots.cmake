# The screenshots the AppStream metainfo names: one headless run of the whole show with
# snapshots, and from them the pictures chosen by what they show (the first snapshot whose name
# matches). Run by the build's "screenshots" target:
#   cmake -DBMDEMO=... -DDATA=... -DOUT=... -P screenshots.cmake
file(REMOVE_RECURSE ${OUT}/all)
execute_process(
  COMMAND ${BMDEMO} --headless --setup 25 --data ${DATA} --snapshots ${OUT}/all
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bmdemo ended with status ${status} while taking the screenshots")
endif()
foreach(pick "logo:*-logoPart-end.png" "letter:*-flashPictureSet-cue2-*.png"
             "dancer:*-dancingPart-frame*.png" "house:*-housePart-frame*.png"
             "plasma:*-plasmaPart-frame*.png")
  string(REPLACE ":" ";" pick ${pick})
  list(GET pick 0 name)
  list(GET pick 1 pattern)
  file(GLOB shots ${OUT}/all/${pattern})
  list(SORT shots)
  if(NOT shots)
    message(FATAL_ERROR "no snapshot ${pattern} for the screenshot ${name}.png")
  endif()
  list(GET shots 0 shot)
  file(COPY_FILE ${shot} ${OUT}/${name}.png)
endforeach()
file(REMOVE_RECURSE ${OUT}/all)
