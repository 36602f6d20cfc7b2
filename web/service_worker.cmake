# Makes the page's service worker: cmake -DPAGE=FOLDER -DFILES=a,b,... -DTEMPLATE=FILE
# -DOUTPUT=FILE -P service_worker.cmake. The files (named in FOLDER) are those the worker
# caches; the cache's name is lumivard- and the first 16 hex digits of the SHA-256 of their
# listing (each file's SHA-256 and name, a line each, as sha256sum writes them), so that a
# change to any of their bytes names a new cache.
foreach(variable PAGE FILES TEMPLATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "service_worker.cmake needs -D${variable}=...")
  endif()
endforeach()
string(REPLACE "," ";" files "${FILES}")
set(listing "")
set(quoted "")
foreach(name IN LISTS files)
  file(SHA256 "${PAGE}/${name}" digest)
  string(APPEND listing "${digest}  ${name}\n")
  list(APPEND quoted "'${name}'")
endforeach()
string(SHA256 build "${listing}")
string(SUBSTRING "${build}" 0 16 build)
set(LUMIVARD_CACHE_PREFIX "lumivard-")
set(LUMIVARD_CACHE_NAME "${LUMIVARD_CACHE_PREFIX}${build}")
string(REPLACE ";" ", " LUMIVARD_CACHED_FILES "${quoted}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
