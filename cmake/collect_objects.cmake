# Copies each compiled module object to DEST/<module>.o, without the link-time optimiser's
# intermediate code and early debug information: a delivered module is the plain relocatable object
# of its own code.
# Objects of modules that no longer exist do not stay behind.
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST})
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
foreach(obj IN LISTS OBJECTS)
  get_filename_component(file ${obj} NAME)
  string(REGEX REPLACE "\\.(cpp|c|S)\\.(o|obj)$" ".o" module ${file})
  execute_process(
      COMMAND ${OBJCOPY} --wildcard --remove-section=.gnu.lto_* --remove-section=.gnu.debuglto_*
              ${obj} ${DEST}/${module}
      COMMAND_ERROR_IS_FATAL ANY)
endforeach()
