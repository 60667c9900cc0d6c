# Cross-building for the Raspberry Pi with Debian's cross compilers, against Debian 12's own
# packages of the target unpacked into a sysroot by scripts/pi-sysroot.sh. TREVANIX_PI_ARCH is
# arm64 (a Pi 3, 4 or 5 on 64-bit Raspberry Pi OS) or armhf (ARMv7, 32-bit); TREVANIX_PI_SYSROOT
# is its sysroot (build-pi/ARCH/sysroot). Tests run under qemu-user.
if(NOT TREVANIX_PI_ARCH)
  set(TREVANIX_PI_ARCH $ENV{TREVANIX_PI_ARCH})
endif()
if(TREVANIX_PI_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(TREVANIX_HOST arm-linux-gnueabihf)
  set(TREVANIX_QEMU qemu-arm)
elseif(TREVANIX_PI_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(TREVANIX_HOST aarch64-linux-gnu)
  set(TREVANIX_QEMU qemu-aarch64)
else()
  message(FATAL_ERROR "TREVANIX_PI_ARCH must be arm64 or armhf, not '${TREVANIX_PI_ARCH}'")
endif()
if(NOT TREVANIX_PI_SYSROOT)
  set(TREVANIX_PI_SYSROOT $ENV{TREVANIX_PI_SYSROOT})
endif()
if(NOT TREVANIX_PI_SYSROOT)
  get_filename_component(TREVANIX_PI_SYSROOT
    ${CMAKE_CURRENT_LIST_DIR}/../build-pi/${TREVANIX_PI_ARCH}/sysroot ABSOLUTE)
endif()
# try_compile runs this file again in a project of its own: the two settings go with it.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TREVANIX_PI_ARCH TREVANIX_PI_SYSROOT)
set(ENV{TREVANIX_PI_ARCH} ${TREVANIX_PI_ARCH})
set(ENV{TREVANIX_PI_SYSROOT} ${TREVANIX_PI_SYSROOT})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TREVANIX_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${TREVANIX_HOST}-g++)
set(CMAKE_SYSROOT ${TREVANIX_PI_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${TREVANIX_PI_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${TREVANIX_HOST})
# 64-bit file offsets, or readdir fails with EOVERFLOW on armhf under qemu on a 64-bit file
# system; GCC's notes on the ABI of ARM's parameter passing are no warnings of ours.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
# The target's own pkg-config files, with the sysroot before their paths.
set(ENV{PKG_CONFIG_LIBDIR}
    "${TREVANIX_PI_SYSROOT}/usr/lib/${TREVANIX_HOST}/pkgconfig:${TREVANIX_PI_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TREVANIX_PI_SYSROOT})
set(CMAKE_CROSSCOMPILING_EMULATOR ${TREVANIX_QEMU} -L ${TREVANIX_PI_SYSROOT})
