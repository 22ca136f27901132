# The process-wide allocator of every program, benchmark and test built here.
#
# A frame of the game makes and drops thousands of small blocks (packets, call arguments, events,
# contacts); mimalloc serves them faster than glibc's malloc. Its shared library replaces malloc,
# free and operator new/delete for the whole process, the libraries included, as soon as a program
# is linked with it: no code calls it by name, so it is linked with --no-as-needed.
#
# VANTREL_MIMALLOC=OFF, a machine without libmimalloc-dev (a warning says so) and the sanitizer
# build (which brings an allocator of its own) use glibc's malloc. VANTREL_ALLOCATOR names the one
# in use.
set(VANTREL_ALLOCATOR "glibc malloc")
if(VANTREL_SANITIZE)
  set(VANTREL_ALLOCATOR "the sanitizers' own")
elseif(VANTREL_MIMALLOC)
  find_package(mimalloc 2.0 CONFIG QUIET)
  if(mimalloc_FOUND)
    set(VANTREL_ALLOCATOR "mimalloc ${mimalloc_VERSION}")
    link_libraries("-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
  else()
    message(WARNING "mimalloc was not found (Debian: libmimalloc-dev): the programs use glibc's malloc")
  endif()
endif()
message(STATUS "Allocator: ${VANTREL_ALLOCATOR}")
