// The single entry of the math function library: the dispatch of a
// "COMPUTE" function call by name through the table of functions. Only the
// statement that calls it and the dispatcher itself include this header; the
// functions are built from the kit of mathlib/fnkit.h (the parameter check,
// the result set-up and the rest every function shares).
#pragma once

#include <string_view>

// Calls the function named by FNPARM.FUNNAM. status 0, or what the function
// returned; -1 with " ERROR - INVALID FUNCTION SPECFIED" and the length for a
// blank name or one longer than 7 characters; -1 with FNDSP2's message for a
// name without a function.
void FNDISP(int& status);

// The names that no table entry matched: a name beginning "CMA1" and the name
// "AVA"; any other name writes " ERROR - FUNCTION  ", the first 6 characters
// of FUNNAM and "  NOT VALID", status -1.
void FNDSP2(int& status);

// The number of entries of the dispatch table (the names FNDSP2 reaches
// besides).
int fn_table_size();

// The table entry that a function name reaches, as FNDISP compares it (the
// name up to its last non-blank against each entry, blank-filled): 1 ..
// fn_table_size() for the entries in order of comparison, fn_table_size() + 1
// for a "CMA1" name, fn_table_size() + 2 for "AVA", 0 for any other name (and
// for a blank name or one above 7 characters).
int fn_table_entry(std::string_view funnam);
