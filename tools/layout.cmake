# Lays out the game directory beside the executable; run on every build.
#
#   cmake -DCLIPS=dir -DPICTURES=dir -DGAME_DIR=dir -P layout.cmake
#
# CLIPS is the generated tree of clip folders (may be empty when the
# recordings are not made). The player's best.dat is made only when there is
# none, so a rebuild never loses a score.
if(CLIPS AND EXISTS "${CLIPS}")
  file(GLOB folders "${CLIPS}/*")
  foreach(folder ${folders})
    file(COPY "${folder}" DESTINATION "${GAME_DIR}")
  endforeach()
endif()
file(COPY "${PICTURES}/splash.bmp" "${PICTURES}/icon16.bmp" "${PICTURES}/icon32.bmp"
  DESTINATION "${GAME_DIR}/resources")
if(NOT EXISTS "${GAME_DIR}/best.dat")
  file(WRITE "${GAME_DIR}/best.dat" "")
endif()
file(WRITE "${GAME_DIR}/config.dat.example.new" "Jane\nDoe\n1 Main Street, Springfield\nIreland\n")
file(COPY_FILE "${GAME_DIR}/config.dat.example.new" "${GAME_DIR}/config.dat.example" ONLY_IF_DIFFERENT)
file(REMOVE "${GAME_DIR}/config.dat.example.new")
