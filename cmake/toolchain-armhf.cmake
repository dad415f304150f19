# Cross build for the box's CPU: an ARM Cortex-A7 (ARMv7-A, NEON/VFPv4) running 32-bit
# hard-float Linux. Uses Debian's arm-linux-gnueabihf cross compiler and the armhf multiarch
# libraries (installed by `scripts/setup --arm`); the programs and tests run on the build
# machine under qemu user-mode emulation.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VX_ARM_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VX_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VX_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VX_ARM_TRIPLET})
# Debian's per-architecture pkg-config (pkgconf:armhf) reads only the armhf .pc files.
set(PKG_CONFIG_EXECUTABLE ${VX_ARM_TRIPLET}-pkg-config)

# The box's core. Debian's armhf libraries are built for plain ARMv7-A with VFPv3-D16 and the
# same hard-float ABI, so they link with code tuned for the Cortex-A7.
set(VX_ARM_CPU_FLAGS "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${VX_ARM_CPU_FLAGS}")
# Everything is built by this one compiler, so GCC 7.1's change of how some arguments are passed
# on ARM concerns no code of ours: silence the note about it.
set(CMAKE_CXX_FLAGS_INIT "${VX_ARM_CPU_FLAGS} -Wno-psabi")

# Libraries and package files are found in the armhf multiarch folders (/usr/lib/<triplet>)
# through CMAKE_LIBRARY_ARCHITECTURE; headers are shared with the build machine's packages.
# Programs (the emulator) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Runs the target's programs, tests and test discovery included, on the build machine, on an
# emulated Cortex-A7. The armhf loader (/lib/ld-linux-armhf.so.3) and every shared library come
# from the multiarch packages (libc6:armhf, libstdc++6:armhf and those of the -dev packages), as
# on an armhf Debian system; the cross toolchain's own sysroot (-L /usr/arm-linux-gnueabihf) is
# deliberately not used at run time: its libc and libstdc++ mixed with the multiarch libraries
# crash at start-up.
find_program(VX_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VX_QEMU_ARM} -cpu cortex-a7)
