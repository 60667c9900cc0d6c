// Record parsing and the sweep trace.
#include <climits>
#include <cstdint>
#include <cstring>

#include "main.h"
#include "recording/recorder.h"
#include "ui/xgrafi.h"

namespace {

int Saturate(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// atoi's rules (leading white space, an optional sign, digits up to the first non-digit,
// 0 for none), but a number beyond the int range saturates instead of being undefined.
int ToInt(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v <= int64_t{INT_MAX} + 1) v = v * 10 + (*s - '0');
    }
    return Saturate(negative ? -v : v);
}

// Scaled by the zoom in 64 bits; the divisions truncate toward zero.
int64_t Scale(int64_t s) {
    switch (ZOOM) {
        case 0:
            return s / 4;
        case 1:
            return s / 2;
        case 3:
            return s * 2;
        case 4:
            return s * 4;
        default:
            return s;
    }
}

bool OnPlot(int64_t row) {
    return row > 0 && row < pantaY;
}

// The pulse-rate box as analizar drew it last. Nothing else draws over the box but the panel,
// which draws the same, so it is drawn again only when its text changes or the screen was
// replaced.
struct ShownRate {
    char label[LABEL_SIZE] = "";
    unsigned epoch = ~0u;
} shownRate;

void ShowRate() {
    if (strcmp(shownRate.label, Tdivisor->label) == 0 && shownRate.epoch == ScreenEpoch()) return;
    Tdivisor->Dibujar();
    strcpy(shownRate.label, Tdivisor->label);
    shownRate.epoch = ScreenEpoch();
}

}  // namespace

void analizar() {
    char* rest = nullptr;
    const char* field = strtok_r(VARI, ",", &rest);
    if (field == nullptr) return;
    val0 = ToInt(field);
    if ((field = strtok_r(nullptr, ",", &rest)) == nullptr) return;
    val1 = ToInt(field);
    if ((field = strtok_r(nullptr, ",", &rest)) == nullptr) return;
    val2 = ToInt(field);
    RecordSample(val0, val1, val2);

    Tdivisor->Value(val1);
    ShowRate();
    if (val2 == 1) {
        PULSO = true;
        tiempo1 = 7;
        setcolor(255, 0, 0);
        bar(540, 494, 572, 526);
    }
    pintarPunto();
}

void pintarPunto() {
    setcolor(255, 255, 255);
    line(xx - 2, 0, xx - 2, 5);
    line(xx, 0, xx, pantaY);
    line(xx + 1, 0, xx + 1, pantaY);
    setcolor(255, 0, 0);
    line(xx, 0, xx, 5);

    val0 = Saturate(pantaY - int64_t{Saturate(Scale(val0))});
    const int64_t from = int64_t{anteriorVal} - INDEX;
    const int64_t to = int64_t{val0} - INDEX;
    if (OnPlot(from) && OnPlot(to)) {
        setcolor(0, 0, 255);
        line(xx - 2, static_cast<int>(from), xx, static_cast<int>(to));
    }
    anteriorVal = val0;
    if (PAUSA == 0) xx += 2;
    if (xx > pantaX) xx = 0;
}

void ModifiG() {
    INDEX = Sdesplazamiento->GetValue();
    ZOOM = Szoom->GetValue();
}

void Representar() {
    setcolor(255, 255, 255);
    bar(0, 0, pantaX, pantaY);
    xx = 0;
    Publish();
}
