# Copies each compiled module object to DEST/<module>.o.
file(MAKE_DIRECTORY ${DEST})
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
foreach(obj IN LISTS OBJECTS)
  get_filename_component(file ${obj} NAME)
  string(REGEX REPLACE "\\.(cpp|c|S)\\.(o|obj)$" ".o" module ${file})
  file(COPY_FILE ${obj} ${DEST}/${module} ONLY_IF_DIFFERENT)
endforeach()
