// Test set-up of "GET", "PUT", "SHOW" and "STATUS": the open-file table's
// set-up (a temporary working directory, LUOUT captured) plus an empty
// variable store, a time window and the start-up switches off; command lines
// placed in CMDLIN as the command loop places them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_helpers.h"
#include "dbftab_fixture.h"
#include "interpreter/get.h"
#include "interpreter/put.h"
#include "interpreter/sellst.h"
#include "interpreter/show.h"
#include "interpreter/timeset.h"
#include "state/stflag.h"
#include "state/store_helpers.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"

class GetPutTest : public KrdFilesTest, protected StoreHelpers {
protected:
    void SetUp() override {
        KrdFilesTest::SetUp();
        CLRALL();
        for (int s = 1; s <= NPSLOT; ++s) {
            VARLST.VKIND(s) = 0;
            VARLST.IHORIZ(s) = 0;
        }
        VARLST.IDEFV = 0;
        TWINDO = TimeWindow{};
        PUTDAT = PutDate{};
        MISSLS = MissingValues{};
        STFLAG = StartFlags{};
        SELLST.NSEL = 0;
        SELLST.NSEL0 = 0;
    }

    // Places the line in CMDLIN (options after the command word's "." noted)
    // and runs the handler; returns its status.
    static int run(std::string_view line, void (*handler)(int&)) {
        command(line);
        note_command_options();
        int status = 99;
        handler(status);
        return status;
    }
    static void run_void(std::string_view line, void (*handler)()) {
        command(line);
        handler();
    }

    // Sets the time window (and the base day with the first one).
    static void window(std::string_view text) {
        ASSERT_EQ(run("TIME " + std::string(text), TIME), 0) << text;
    }

    // A regular series of the values at the given interval (minutes) from
    // day/minutes on, in the store, with no pathname.
    static int32_t series(std::string_view name, int32_t day, int32_t minutes, int32_t interval,
                          const std::vector<float>& values, int32_t kind = kKindRegular) {
        const int32_t slot = define(name, kind);
        VariableStore& v = VARLST;
        v.VKIND(slot) = kind;
        v.NDATA(slot) = static_cast<int32_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int e = static_cast<int>(i) + 1;
            int32_t d = 0;
            int32_t m = 0;
            DAYNRM(day, minutes + static_cast<int32_t>(i) * interval, d, m);
            v.VTIME(e, slot) = TMDAYS(d, m, TWINDO.IBASDY);
            v.VALUE(e, slot) = values[i];
            v.VFLAG(e, slot) = ISMISS(values[i]) ? 3 : 0;
        }
        return slot;
    }

    static bool has_line(const std::vector<std::string>& lines, std::string_view text) {
        for (const std::string& l : lines) {
            if (l == text) return true;
        }
        return false;
    }
};
