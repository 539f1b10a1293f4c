# Finishes each .zip that cpack made (CPACK_POST_BUILD_SCRIPTS): packs its
# files again in the order of their paths, every entry's time
# CPACK_TAMBLORIN_EPOCH and no other time kept, so that two builds of one
# commit give the same bytes (cpack's entries carry the build's times, in
# the order it found them, and the access and creation times of the files;
# cmake -E tar clamps the first only). Python's zipfile writes what it is
# told and nothing else; without Python the zip stays as cpack made it.
if(NOT CPACK_TAMBLORIN_PYTHON)
  message(WARNING "no Python: the zip is left with the build's times, not reproducible")
  return()
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(NOT zip MATCHES "\\.zip$")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_TAMBLORIN_PYTHON} -c [=[
import sys, time, zipfile
path, epoch = sys.argv[1], int(sys.argv[2])
when = time.gmtime(max(epoch, 315532800))[:6]  # a zip's times start in 1980
with zipfile.ZipFile(path) as old:
    entries = sorted((i.filename, i.external_attr, old.read(i)) for i in old.infolist() if not i.is_dir())
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as new:
    for name, attr, data in entries:
        info = zipfile.ZipInfo(name, when)
        info.external_attr = attr
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        new.writestr(info, data)
]=] ${zip} ${CPACK_TAMBLORIN_EPOCH} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot pack ${zip} again")
  endif()
endforeach()
