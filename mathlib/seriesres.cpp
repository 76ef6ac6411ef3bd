// Set-up and close of a series result.
#include "mathlib/seriesres.h"

#include <algorithm>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/iounit.h"

namespace {
// Opens a result series on parameter 1's frame and later closes it with the counts and kind of a
// source series. Callers must stop on slot 0, and set a type or units only after opening, which
// copies parameter 1's over them.
constexpr std::size_t kTypeLength = 8;
}  // namespace

int32_t start_series(std::span<const int32_t> etype, std::span<const int32_t> eq, int& status) {
    // The count passed is one less than the entries, so 3 entries give 2; the empty test keeps
    // size() - 1 from wrapping.
    const auto neq = static_cast<int32_t>(eq.empty() ? 0 : eq.size() - 1);
    FNPCHK(static_cast<int32_t>(etype.size()), etype, 0, {}, neq, eq, status);
    if (status != 0) return 0;
    STHDPV(1, status);
    if (status != 0) return 0;
    copy_units_types(FNPARM.IPARM(1), FNPARM.IOUT);
    return FNPARM.IOUT;
}

int32_t start_guarded(int& status) {
    STHDPV(1, status);
    if (status != 0) return 0;
    OUTCHK(FNPARM.IOUT, FNPARM.IPARM(1), LUOUT, status);
    if (status != 0) return 0;
    copy_units_types(FNPARM.IPARM(1), FNPARM.IOUT);
    return FNPARM.IOUT;
}

void finish_series(int32_t s, int32_t r) {
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
}

std::string_view type_of(int32_t slot) {
    return VARLST.TYPES(slot).view().substr(0, kTypeLength);
}

void set_type(int32_t slot, std::string_view type) {
    std::string_view padded = type.substr(0, std::min(type.size(), kTypeLength));
    auto text = VARLST.TYPES(slot).data();
    // Blanks fill the rest of the 8 characters, so PER-CUM written over PER-AVER leaves no
    // trailing R.
    std::fill_n(std::copy(padded.begin(), padded.end(), text), kTypeLength - padded.size(), ' ');
}

void set_units(int32_t slot, std::string_view units) {
    std::string_view padded = units.substr(0, std::min(units.size(), kTypeLength));
    auto text = VARLST.UNITS(slot).data();
    std::fill_n(std::copy(padded.begin(), padded.end(), text), kTypeLength - padded.size(), ' ');
}

void default_level_option() {
    // Changes the shared parameter list itself, so it has to run before anything that reads NPARM
    // or parameter 3.
    if (FNPARM.NPARM != 2) return;
    FNPARM.NPARM = 3;
    FNPARM.PARNAM(3) = "LEVEL3";
    FNPARM.ITYPE(3) = kParamText;
    FNPARM.IPARM(3) = 0;
}
