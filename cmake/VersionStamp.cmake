# Every program and library of the suite carries a version stamp that the installer reads
# from the file: "QVLY-STAMP:<name> <major>.<minor>.<patch>.<build>".
set(QV_BUILD_NUMBER 0 CACHE STRING "Fourth part of the version stamped into every program and library")

function(qv_version_stamp target name)
  set(QV_STAMP_NAME ${name})
  string(MAKE_C_IDENTIFIER ${name} QV_STAMP_ID)
  set(QV_STAMP_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${QV_BUILD_NUMBER}")
  set(out ${CMAKE_BINARY_DIR}/stamps/${name}_version_stamp.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_stamp.c.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
