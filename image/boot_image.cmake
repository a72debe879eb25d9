# add_boot_image(NAME KERNEL <file> | PAYLOAD <file> [NO_CHECK]
#                [ARGS <vpack options>...] [DEPENDS <targets>...])
#
# Packs a boot image at build time into ${CMAKE_BINARY_DIR}/images/NAME/
# (loader.bin, boot.elf) behind the target boot_image_NAME. It is packed
# again when the kernel or payload, the loader's libraries, the link script
# or vpack change. DEPENDS: the targets that make the kernel or payload file.
function(add_boot_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_CHECK" "KERNEL;PAYLOAD" "ARGS;DEPENDS")
  set(dir ${CMAKE_BINARY_DIR}/images/${name})
  if(arg_KERNEL)
    set(input ${arg_KERNEL})
    set(what ${arg_KERNEL})
  elseif(arg_PAYLOAD)
    set(input ${arg_PAYLOAD})
    set(what --payload ${arg_PAYLOAD})
  else()
    message(FATAL_ERROR "add_boot_image(${name}): KERNEL or PAYLOAD is missing")
  endif()
  if(arg_NO_CHECK)
    list(APPEND what --no-check)
  endif()
  add_custom_command(
    OUTPUT ${dir}/loader.bin ${dir}/boot.elf
    COMMAND vpack ${what} ${arg_ARGS} --out-dir ${dir}
    DEPENDS vpack ${input} ${TARGET_LIBBOOT} ${TARGET_LIBCONSOLE} ${LOADER_LDS}
    COMMENT "Packing boot image ${name}"
    VERBATIM)
  add_custom_target(boot_image_${name} ALL DEPENDS ${dir}/loader.bin ${dir}/boot.elf)
  add_dependencies(boot_image_${name} target_build ${arg_DEPENDS})
endfunction()
