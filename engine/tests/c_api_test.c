/* The engine's interface compiled as C: types, constants and calls as a C client uses
   them. Exits non-zero on the first failed check. */
#include <stdio.h>
#include <string.h>

#include "tonewire.h"

/* The do/while wrapper makes the macro a single statement, so it also works in an unbraced
   if/else. It returns 1 from the enclosing function, here main. */
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                    \
        }                                                                \
    } while (0)

int main(void)
{
    unsigned char info[TW_INFO_SIZE];
    char text[64];
    EngineMsg msg;

    CHECK(sizeof(EngineMsg) == 16);
    CHECK(MIDIVERSION(info, TW_INFO_SIZE) == TW_VERSION);
    CHECK((info[0] | info[1] << 8) == TW_INFO_SIZE);
    X13(NULL, 0);

    /* X48 returns 0 both when refused and when nothing is waiting; only X13 tells them apart. Here
       the error is TW_ERR_NOT_OPEN, while the same call after X15 leaves 0. */
    CHECK(X48(&msg) == 0);
    CHECK(X13(text, (int16_t)sizeof text) == TW_ERR_NOT_OPEN);
    CHECK(strcmp(text, "MIDI Devices have not been opened") == 0);
    CHECK(X13(NULL, 0) == 0);

    CHECK(X04("D0,65535") == 1);
    CHECK(X15() == 1);
    CHECK(X22(41, 0) == 1);
    CHECK(X48(&msg) == 0);
    CHECK(X13(NULL, 0) == 0);
    CHECK(X10() == 1);
    X34();
    return 0;
}
