# Run at install time (install(CODE) in CMakeLists.txt): writes the score
# server's systemd unit into lib/systemd/system under the prefix being
# installed to, its ExecStart naming the server in that prefix's sbin.
#   BRIMBLE_UNIT     the unit as the server ships it
#   BRIMBLE_SBINDIR  the server's folder, relative to the prefix
file(READ "${BRIMBLE_UNIT}" text)
string(REGEX REPLACE "ExecStart=([-@:+!]*)[^ \n]*brimble-score-server"
  "ExecStart=\\1${CMAKE_INSTALL_PREFIX}/${BRIMBLE_SBINDIR}/brimble-score-server" text "${text}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY "${dest}")
file(WRITE "${dest}/brimble-score-server.service" "${text}")
message(STATUS "Installing: ${dest}/brimble-score-server.service")
