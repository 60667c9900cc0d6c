# The two commands of the README, and the rest of the work flow.
#   make demo    set up, build, and open the monitor on a simulated sensor
#   make test    set up, build, and pass the whole test suite (also under sanitizers)
BUILD   ?= build
ASAN    ?= build-asan
FUZZ    ?= build-fuzz
JOBS    ?= $(shell nproc)
CTEST_J ?= 4
FUZZ_SECONDS ?= 60

.PHONY: windows pi test-pi all setup build demo test test-normal test-compat test-asan fuzz bench soak screenshot install package firmware firmware-upload demo-board clean

all: build

setup:
	scripts/setup.sh run

build: setup
	cmake -S . -B $(BUILD) -DTREVANIX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo.sh

test:
	scripts/setup.sh test
	scripts/windows.sh
	scripts/pi.sh
	$(MAKE) test-normal test-pi test-asan fuzz

# The normal build's suite runs twice: on classic SDL 1.2, then on sdl12-compat over SDL2,
# whose libSDL-1.2.so.0 Debian keeps in a folder of its own.
SDL12_COMPAT_DIR = $(shell dpkg -L libsdl1.2-compat 2>/dev/null | grep '/libSDL-1.2.so.0$$' | xargs -r dirname)

test-normal:
	cmake -S . -B $(BUILD) -DTREVANIX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(CTEST_J) --output-on-failure
	$(MAKE) test-compat

# The Windows program under Wine and the five-minute analysis sessions run once, in the
# normal pass: the other passes would test the same Windows program and the same analysis.
ONCE = -E '^(Windows|HrvSession)\.'

test-compat:
	@test -n "$(SDL12_COMPAT_DIR)" || { echo "libsdl1.2-compat is not installed" >&2; exit 1; }
	cd $(BUILD) && LD_LIBRARY_PATH=$(SDL12_COMPAT_DIR) ctest -j $(CTEST_J) --output-on-failure $(ONCE)

# The Raspberry Pi builds' suites under qemu-user, after the normal build, whose trevanix-hrv
# the packages' are held against.
test-pi:
	scripts/pi-test.sh

test-asan:
	cmake -S . -B $(ASAN) -DTREVANIX_WERROR=ON -DTREVANIX_SANITIZE=ON -DTREVANIX_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest -j $(CTEST_J) --output-on-failure $(ONCE)

fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ) -DTREVANIX_FUZZ=ON -DTREVANIX_TESTS=OFF -DTREVANIX_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS)
	$(FUZZ)/run.sh $(FUZZ_SECONDS)

bench: build
	scripts/setup.sh bench
	bench/run.sh

soak: build
	scripts/setup.sh bench
	bench/soak.sh

screenshot: build
	scripts/setup.sh test
	scripts/screenshot.sh

install: build
	cmake --install $(BUILD)

package: build
	scripts/setup.sh package
	cd $(BUILD) && cpack -G DEB

# The sensor board's firmware (firmware/trevanix-pulse), for an Arduino Uno or Nano.
firmware:
	scripts/setup.sh run firmware
	cmake -S . -B $(BUILD) -DTREVANIX_WERROR=ON
	cmake --build $(BUILD) --target firmware
	@avr-size --mcu=atmega328p -C --format=avr $(BUILD)/firmware/trevanix-pulse.elf

# arduino-mk's own upload calls make again without our -f: its two steps are made here.
ARDUINO_MK = $(MAKE) --no-print-directory -C firmware/trevanix-pulse -f ../arduino.mk \
  OBJDIR=$(CURDIR)/$(BUILD)/firmware MONITOR_PORT=$(PORT)

firmware-upload: firmware
	@test -n "$(PORT)" || { echo "usage: make firmware-upload PORT=/dev/ttyACM0" >&2; exit 2; }
	$(ARDUINO_MK) reset
	$(ARDUINO_MK) do_upload

# The monitor on the real firmware, run by a simulated ATmega328P.
demo-board: firmware build
	scripts/demo.sh --board

# What a Windows user downloads: build-win/trevanix-VERSION-win64.zip and its installer,
# cross-built with mingw-w64 from Debian's own sources.
windows:
	scripts/setup.sh windows
	scripts/windows.sh

# What a Raspberry Pi user installs: build-pi/trevanix_VERSION_arm64.deb and _armhf.deb,
# cross-built against Debian 12's own packages of each architecture.
pi:
	scripts/setup.sh pi
	scripts/pi.sh

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) build-win build-pi
