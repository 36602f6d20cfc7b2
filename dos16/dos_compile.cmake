# How real-mode DOS code is built, whatever the project's own compiler is: clang -m16 for a 386
# and ld.lld into a flat binary. Both .COM files build with it: the program (realmode/) and the
# firmware stand-in for DOS PCs (dosfirm/), each with the small C library of this folder
# (libc.cpp and its headers in include/) and its start (com_start.inc).

find_program(LUMIVARD_DOS_CXX NAMES clang++-14 clang++
  DOC "clang, which compiles the real-mode program (-m16)")
find_program(LUMIVARD_DOS_LD NAMES ld.lld-14 ld.lld
  DOC "lld, which links the real-mode program into a .COM")
if(NOT LUMIVARD_DOS_CXX OR NOT LUMIVARD_DOS_LD)
  message(FATAL_ERROR "The real-mode programs need clang and lld (scripts/setup.sh clang), or "
    "configure without them: -DLUMIVARD_REALMODE=OFF")
endif()
execute_process(COMMAND ${LUMIVARD_DOS_CXX} -print-resource-dir
  OUTPUT_VARIABLE clang_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# 32-bit code for a 16-bit segment, for a 386: no floating point (the program has none, and a
# use of it would fail to link), no C or C++ library but the compiler's own freestanding headers
# and ours in dos16/include/, no unwind tables, nothing that would need start-up code of its
# own.
set(dos_flags
  -std=c++17 -m16 -march=i386 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mno-sse -mno-mmx -mno-80387 -mstack-alignment=4
  -ffunction-sections -fdata-sections
  -nostdinc -isystem ${clang_resource_dir}/include
  -I${PROJECT_SOURCE_DIR}/dos16/include -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR}
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(LUMIVARD_WERROR)
  list(APPEND dos_flags -Werror)
endif()

# Compiles `source` into objects/<relative>.o of the current build folder and adds the object
# to the caller's list `objects`. Further arguments are further compiler flags.
function(dos_compile source relative)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/objects/${relative}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  set(extra ${ARGN})
  if(relative STREQUAL "dos16/libc.cpp")
    # Else the compiler may turn the loops of memcpy and memset into calls to themselves.
    list(APPEND extra -fno-builtin)
  endif()
  add_custom_command(OUTPUT ${object}
    COMMAND ${LUMIVARD_DOS_CXX} ${dos_flags} ${extra} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${relative} for real mode"
    VERBATIM)
  set(objects ${objects} ${object} PARENT_SCOPE)
endfunction()
