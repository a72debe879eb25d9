# Cross toolchain for the board: MIPS32 big-endian, freestanding, no PIC,
# no global pointer. Every global, text and routine is reached by its
# absolute link address.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mips-linux-gnu-gcc)
set(CMAKE_AR mips-linux-gnu-ar)
set(CMAKE_RANLIB mips-linux-gnu-ranlib)
set(CMAKE_OBJCOPY mips-linux-gnu-objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TARGET_FLAGS "-march=mips32 -EB -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -ffunction-sections -fdata-sections -fno-jump-tables -fno-common -Wall -Wextra")
set(CMAKE_C_FLAGS_INIT "${TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARGET_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "-march=mips32 -EB -mno-abicalls -fno-pic -G0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -Wl,--gc-sections")
