// The sequencer's entry point. The windows are not built yet: for now the program loads
// its texts and reports what it is.
#include <cstdio>

#include "sequencer/resources/strings.h"

int main()
{
    sequencer::InstallStringTable();
    std::puts("Quaverly: the sequencer's windows are not built yet; run `make test` to exercise the song core.");
    return 0;
}
