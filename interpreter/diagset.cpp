// The diagnostic commands.
#include "interpreter/diagset.h"

#include <algorithm>

#include "interpreter/cmdline.h"
#include "krd/store/krdlib.h"

void diag_command(int& /*status*/) {
    if (CMDLIN.NFIELD < 2) {
        // Any text but OFF in columns 4-6 counts as on, so a bare DIAG then returns to level 4.
        const bool off = DIAGST.view().substr(3, 3) == "OFF";
        ZSET("MLVL", "", off ? kDiagMessageLevel : kDefaultMessageLevel);
        std::copy_n(off ? "ON " : "OFF", 3, DIAGST.data() + 3);
        return;
    }
    int32_t level = 0;
    // An explicit level leaves DIAGST as it was, so the next bare DIAG still switches by the old
    // text.
    if (field_integer(2, level)) ZSET("MLVL", "", level);
}

void dbug_command(int& /*status*/) {
    int32_t level = kDefaultMessageLevel;
    if (CMDLIN.NFIELD >= 2 && !field_integer(2, level)) return;
    ZSET("MLEVEL", "", level);
}
