// The program's entry.
#include <cstdint>
#include <exception>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>  // the SSE control word, to set denormals to zero
#endif

#include "interpreter/mainprog.h"
#include "support/abort.h"
#include "support/attach.h"
#include "support/units.h"

namespace {

// Denormal operands and results count as zero for the whole run, so results
// are the same on every machine.
void denormals_are_zero() {
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kFlushToZero = 0x8000;
    constexpr unsigned kDenormalsAreZero = 0x0040;
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= uint64_t{1} << 24;
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_streams();
    denormals_are_zero();
    std::set_terminate(stop_on_uncaught);
    set_program_arguments(argc, argv);
    unit_write_out_on_signals();
    ignore_broken_pipes();
    MAINPG();
}
