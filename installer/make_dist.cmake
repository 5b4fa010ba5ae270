# Lays out the distribution folder: disk1 with setup, the programs and libraries, the help,
# the icons, the desktop files, and SETUP.INF describing them.
#   cmake -DBIN_DIR=<build>/bin -DSOURCE_DIR=<checkout> -DOUT_DIR=<dist> -P make_dist.cmake
foreach(var BIN_DIR SOURCE_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_dist.cmake needs -D${var}=...")
  endif()
endforeach()

set(disk "${OUT_DIR}/disk1")
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${disk}/bin" "${disk}/help" "${disk}/icons" "${disk}/desktop")

# name | source dir number | file | destination dir number
set(entries
  "Quaverly|1|quaverly|1"
  "Quaverly Player|1|qvlyplay|1"
  "Device server|1|tonehost|1"
  "MIDI engine|1|libtonewire.so|1"
  "Controls library|1|libqvlylib.so|1"
  "Platform library|1|libplatform.so|1"
  "Help: Quick Start|2|quickstart.html|2"
  "Help: Procedures|2|procedures.html|2"
  "Help: Using Help|2|usinghelp.html|2"
  "Quaverly icon|3|quaverly.svg|3"
  "Quaverly Player icon|3|quaverly-player.svg|3"
  "Quaverly menu entry|4|quaverly.desktop|4"
  "Quaverly Player menu entry|4|qvlyplay.desktop|4"
  "MIDI file type|4|quaverly-mime.xml|4"
  "Album file type|4|qvlyplay-mime.xml|4"
)
set(srcdirs bin help icons desktop)
set(from_1 "${BIN_DIR}")
set(from_2 "${BIN_DIR}/help")
set(from_3 "${SOURCE_DIR}/installer/icons")
set(from_4 "${SOURCE_DIR}/installer/desktop")

set(files_section "")
set(total_k 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 src)
  list(GET parts 2 file)
  list(GET parts 3 dst)
  math(EXPR index "${src} - 1")
  list(GET srcdirs ${index} srcdir)
  set(path "${from_${src}}/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "make dist: ${path} is missing; build the release first")
  endif()
  file(COPY "${path}" DESTINATION "${disk}/${srcdir}" FOLLOW_SYMLINK_CHAIN)
  file(SIZE "${path}" size)
  math(EXPR total_k "${total_k} + ${size} / 1024 + 1")
  string(APPEND files_section "${name}, 1-${src}:${file}, ${dst}:${file}, N\r\n")
endforeach()
file(COPY "${BIN_DIR}/setup" DESTINATION "${disk}")

# Room for the files and the menu entries, with a margin.
math(EXPR space_k "${total_k} + ${total_k} / 10 + 64")
file(WRITE "${disk}/SETUP.INF"
  "; Quaverly installation description\r\n"
  "[App]\r\n"
  "AppName=Quaverly\r\n"
  "DefDir=~/Quaverly\r\n"
  "SpaceNeeded=${space_k}\r\n"
  "DefPMGroup=Quaverly,QUAVERLY.GRP\r\n"
  "ShowSubDirCreateStats=Y\r\n"
  "\r\n[Disks]\r\n1=Quaverly Disk 1\r\n"
  "\r\n[SrcDirs]\r\n1=bin\r\n2=help\r\n3=icons\r\n4=desktop\r\n"
  "\r\n[DstDirs]\r\n1=.\r\n2=help\r\n3=icons\r\n4=desktop\r\n"
  "\r\n[Files]\r\n${files_section}"
  "\r\n[PM Info]\r\nQuaverly, quaverly\r\nQuaverly Player, qvlyplay\r\n"
  "\r\n[End]\r\n")
file(SIZE "${disk}/SETUP.INF" inf_size)
if(inf_size GREATER 20480)
  message(FATAL_ERROR "make dist: SETUP.INF is ${inf_size} bytes, more than setup reads")
endif()
message(STATUS "Distribution folder: ${disk} (${space_k}K needed)")
