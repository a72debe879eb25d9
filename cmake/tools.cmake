# Host-side checks for what the build needs; a missing piece stops the
# configure with the Debian package that provides it.
function(require_program var name package)
  find_program(${var} ${name})
  if(NOT ${var})
    message(FATAL_ERROR "${name} not found: install the Debian package ${package} (tools/deps.sh does it)")
  endif()
endfunction()

function(require_file path package)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} not found: install the Debian package ${package} (tools/deps.sh does it)")
  endif()
endfunction()

set(LZMA_SDK_DIR /usr/include/lzma CACHE PATH "LZMA SDK 9.22 sources (Debian lzma-dev)")
require_file(${LZMA_SDK_DIR}/LzmaDec.c lzma-dev)
require_file(${LZMA_SDK_DIR}/LzmaEnc.c lzma-dev)
