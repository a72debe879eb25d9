# The LZMA SDK decoder's build, in one place: the loader and the bench's
# bare decoders both take it from here, so their figures compare like for
# like.
#
# Tuned for the 24K: at -Os this only lets GCC fill the decoder's delay
# slots with branch-likely forms, 1.3% fewer instructions a boot for 4
# bytes (bench/). -O2 and -O3 came out both larger and slower.
set(LOADER_DECODER_FLAGS -Os -mtune=24kc)
set(LZMA_DECODER_DEFINITIONS _LZMA_PROB32)

# lzma_decoder(NAME FLAGS...): LzmaDec.c, untouched, as the object library
# NAME built with FLAGS.
function(lzma_decoder name)
  add_library(${name} OBJECT ${LZMA_SDK_DIR}/LzmaDec.c)
  target_include_directories(${name} PRIVATE ${LZMA_SDK_DIR})
  target_compile_definitions(${name} PRIVATE ${LZMA_DECODER_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${ARGN})
endfunction()
