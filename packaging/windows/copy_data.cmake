# Copies a Linux build's game data (FROM) into the Windows game directory
# (TO): every clip and picture and the example details, never the Linux
# executable nor the player's own files.
file(GLOB_RECURSE data RELATIVE ${FROM} ${FROM}/*.bmc ${FROM}/*.bmp ${FROM}/*.hrtf ${FROM}/config.dat.example)
foreach(f ${data})
  get_filename_component(dir ${TO}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${FROM}/${f} ${TO}/${f} ONLY_IF_DIFFERENT)
endforeach()
# An empty best.dat, as the Linux build lays out, made once.
if(NOT EXISTS ${TO}/best.dat)
  file(TOUCH ${TO}/best.dat)
endif()
