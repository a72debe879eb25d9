# target_image(NAME LDS <script> [LINK_OPTIONS <options>...])
#
# Links the executable NAME (already added) with its own link script into
# NAME.elf, and writes its raw image NAME.bin beside it: the small programs
# that the simulator runs (stand-in kernel, test and benchmark images).
function(target_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LDS" "LINK_OPTIONS")
  target_link_options(${name} PRIVATE -static -no-pie -Wl,--build-id=none ${arg_LINK_OPTIONS} -T ${arg_LDS})
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${arg_LDS})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
endfunction()
