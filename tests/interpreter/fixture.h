// Shared set-up of the interpreter tests: the preprocessor's test set-up (a
// temporary directory, the hand-over unit in memory, output on a file) plus
// fresh interpreter state with LUOUT on the same output file, and a way to
// run the command loop on a script.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/cmdloop.h"
#include "interpreter/progfiles.h"
#include "interpreter/sellst.h"
#include "interpreter/tabset.h"
#include "interpreter/timeset.h"
#include "krd/store/krdlib.h"
#include "preprocessor/fixture.h"
#include "state/stflag.h"
#include "state/twindo.h"
#include "support/iounit.h"

class InterpreterTest : public PreprocessorTest {
protected:
    void SetUp() override {
        PreprocessorTest::SetUp();
        CMDLIN = CommandLine{};
        PSHBUF = PendingLine{};
        DIAGST = "OFFOFF";
        STFLAG = StartFlags{};
        TWINDO = TimeWindow{};
        TABSET = TableSettings{};
        IOUNIT = IoUnits{};
        LUOUT = kOut;
    }

    void TearDown() override {
        LUOUT = kConsoleOut;
        for (int u : {kSelectUnit, kTabUnit}) unit_close(u);
        PreprocessorTest::TearDown();
    }

    // The output written so far, line by line.
    std::vector<std::string> output_lines() {
        std::vector<std::string> lines;
        std::istringstream in(output());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool output_has(std::string_view text) { return output().find(text) != std::string::npos; }

    // Runs the command loop on the script given as an input file (batch).
    void run_loop(const std::string& script) {
        input(script);
        IOUNIT.LUIN = kInput;
        CMDLOP();
    }
};
