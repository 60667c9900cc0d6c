# Builds the sketch with Debian's arduino-mk; run from the sketch folder:
#   make -C firmware/trevanix-pulse -f ../arduino.mk OBJDIR=/path/to/build/firmware
ARDUINO_DIR ?= /usr/share/arduino
ARDMK_DIR ?= /usr/share/arduino
AVR_TOOLS_DIR ?= /usr
BOARD_TAG ?= uno
TARGET = trevanix-pulse
ARDUINO_LIBS =
MONITOR_BAUDRATE = 115200
# Debian 12's arduino-core-avr 1.8.7 needs DECIMAL_DIG, which its gcc-avr 5.4 does not define.
CPPFLAGS += -DDECIMAL_DIG=__DECIMAL_DIG__
include $(ARDMK_DIR)/Arduino.mk
