// trevanix-pulse: firmware for a pulse-sensor board that the Trevanix monitor reads.
//
// Board: Arduino Uno or Nano (ATmega328P, 16 MHz, 5 V). Sensor: + to 5V, - to GND, signal
// to A0. Serial: 115200 baud, 8N1.
//
// Timer 1 interrupts 500 times a second. Its handler only takes the converter's reading,
// started at the tick before, into a small ring, and starts the next conversion, so the
// readings keep a fixed schedule whatever the rest does. loop() takes the readings from the
// ring, finds the beats (beat.cpp) and, every fifth reading, sends one record:
//
//   sample,rate,beat\n     the mean of the last five readings, beats a minute, 1 on a beat
//
// and once a second, between two records, the tag line TRVXV3.
#include <stdlib.h>

#include "beat.h"

// Plain static names, each function defined before its first use, so that the prototypes
// the Arduino IDE adds to a sketch have nothing to get wrong.
static const unsigned long kBaud = 115200;
static const uint8_t kReadingsPerRecord = 5;  // 500 readings a second give 100 records
static const uint8_t kRecordsPerTag = 100;    // the tag once a second
// 32 readings are 64 ms: far longer than loop() ever takes, a record's print included.
static const uint8_t kRingSize = 32;

static volatile uint16_t ring[kRingSize];
static volatile uint8_t ringHead = 0;  // written by the interrupt only
static uint8_t ringTail = 0;           // read by loop() only

static BeatDetector detector;
static uint16_t readingSum = 0;
static uint8_t readings = 0;
static bool beatInRecord = false;
static uint8_t records = kRecordsPerTag - 1;  // the first tag follows the first record

static void StartSampling() {
    analogRead(A0);                  // the core's own set-up of the converter
    ADMUX = _BV(REFS0);              // AVCC as reference, channel 0 (A0), right-aligned
    ADCSRA |= _BV(ADSC);             // the first conversion
    noInterrupts();
    TCCR1A = 0;
    TCCR1B = _BV(WGM12) | _BV(CS11) | _BV(CS10);  // CTC, 16 MHz / 64 = 250 kHz
    OCR1A = 499;                                 // 250 kHz / 500
    TCNT1 = 0;
    TIMSK1 = _BV(OCIE1A);
    interrupts();
}

static void SendRecord(uint16_t sample, uint16_t rate, bool beat) {
    char line[20];
    char* p = line;
    utoa(sample, p, 10);
    while (*p) ++p;
    *p++ = ',';
    utoa(rate, p, 10);
    while (*p) ++p;
    *p++ = ',';
    *p++ = beat ? '1' : '0';
    *p++ = '\n';
    Serial.write(reinterpret_cast<const uint8_t*>(line), p - line);
}

ISR(TIMER1_COMPA_vect) {
    // The conversion started 2 ms ago took 104 us: its result is ready.
    ring[ringHead] = ADC;
    ringHead = (ringHead + 1) % kRingSize;
    ADCSRA |= _BV(ADSC);
}

void setup() {
    Serial.begin(kBaud);
    StartSampling();
}

void loop() {
    while (ringTail != ringHead) {
        const uint16_t reading = ring[ringTail];
        ringTail = (ringTail + 1) % kRingSize;
        if (detector.Add(reading)) beatInRecord = true;
        readingSum += reading;
        if (++readings < kReadingsPerRecord) continue;
        SendRecord((readingSum + kReadingsPerRecord / 2) / kReadingsPerRecord, detector.Rate(),
                   beatInRecord);
        readingSum = 0;
        readings = 0;
        beatInRecord = false;
        if (++records == kRecordsPerTag) {
            Serial.write("TRVXV3\n");
            records = 0;
        }
    }
}
