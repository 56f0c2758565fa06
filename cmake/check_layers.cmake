# Checks the layer rule: a file may use its own layer and the layers below
# it, never one above. Run as a script (cmake -P) by the test suite.
#
#   -DMODE=includes -DSOURCE_DIR=<tree>
#       every #include "..." of the library sources against the layer order
#   -DMODE=symbols -DNM=<nm> -DARCHIVES=<a0;a1;...>  (in layer order)
#       every symbol of namespace kel that a layer's archive leaves undefined
#       must be defined in that layer or one below

# Layers from the bottom; each entry is a source directory. The grid and
# plot programs' directories sit on shared/ alone; no solver layer and no
# other of them uses one.
set(KEL_LAYERS shared solver/input solver/geometry solver/matrix solver/solution solver/fields
    solver/control)
set(side_regex "^(grid|plot)/")

function(layer_of path out)
  set(rank -1)
  set(i 0)
  foreach(dir IN LISTS KEL_LAYERS)
    string(LENGTH "${dir}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${dir}/")
      set(rank ${i})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "includes")
  set(faults "")
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/shared/*.[ch]pp"
       "${SOURCE_DIR}/solver/*.[ch]pp" "${SOURCE_DIR}/grid/*.[ch]pp" "${SOURCE_DIR}/plot/*.[ch]pp")
  foreach(f IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(side "")
    if(f MATCHES "${side_regex}")
      string(REGEX REPLACE "/.*" "/" side "${f}")
      set(own 0)  # may use shared/ only, besides itself
    else()
      layer_of("${f}" own)
    endif()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      if(side AND inc MATCHES "^${side}")
        continue()
      endif()
      layer_of("${inc}" used)
      if(inc MATCHES "${side_regex}" OR used GREATER own)
        string(APPEND faults "  ${f} includes ${inc}\n")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Includes of a higher layer (order: ${KEL_LAYERS}):\n${faults}")
  endif()
  list(LENGTH files n)
  message(STATUS "${n} files keep to the layer order")

elseif(MODE STREQUAL "symbols")
  set(defined "\n")
  set(faults "")
  set(i 0)
  foreach(archive IN LISTS ARCHIVES)
    execute_process(COMMAND "${NM}" --defined-only --format=posix "${archive}"
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${archive}")
    endif()
    # posix format: "name type value size"; archive member headers end in ':'.
    string(REGEX MATCHALL "[^\n]*3kel[^\n]*" hits "${out}")
    foreach(h IN LISTS hits)
      string(REGEX REPLACE " .*" "" name "${h}")
      string(APPEND defined "${name}\n")
    endforeach()
    execute_process(COMMAND "${NM}" --undefined-only --format=posix "${archive}"
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
    string(REGEX MATCHALL "[^\n]*3kel[^\n]*" hits "${out}")
    list(GET KEL_LAYERS ${i} layer)
    foreach(h IN LISTS hits)
      string(REGEX REPLACE " .*" "" name "${h}")
      string(FIND "${defined}" "\n${name}\n" at)
      if(at EQUAL -1)
        string(APPEND faults "  ${layer} uses ${name}\n")
      endif()
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  if(faults)
    message(FATAL_ERROR "Symbols used from a higher layer (or defined nowhere below):\n${faults}")
  endif()
  message(STATUS "no layer uses a symbol of a higher one")
else()
  message(FATAL_ERROR "MODE must be includes or symbols")
endif()
