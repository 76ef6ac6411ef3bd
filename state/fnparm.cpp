// The math-call parameter block and the binding of a call into it.
#include "state/fnparm.h"

#include <charconv>
#include <string>

#include "support/abort.h"
#include "support/numtext.h"

FunctionParams FNPARM;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number with an exponent sign, as 1E-3 or 2.5D+4: [sign] mantissa (E|D)
// sign digits. Read here because the common number reader takes a sign only
// in front.
bool read_signed_exponent(std::string_view s, float& value) {
    std::string t(s);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    int digits = 0;
    int points = 0;
    for (; i < t.size() && (is_digit(t[i]) || t[i] == '.'); ++i) {
        if (t[i] == '.') ++points; else ++digits;
    }
    if (digits == 0 || points > 1 || i >= t.size() || (t[i] != 'E' && t[i] != 'D')) return false;
    t[i] = 'E';
    ++i;
    if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return false;
    ++i;
    const std::size_t exp_digits = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == exp_digits || i != t.size()) return false;
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

bool read_compute_number(std::string_view text, float& value) {
    const std::string_view t = stripped(text);
    // An empty text is no number (the common reader would give 0 for it).
    if (t.empty() || t.size() > 99) return false;
    int status = 0;
    const float v = TXTTOR(t, 1, static_cast<int>(t.size()), status);
    if (status == 0) {
        value = v;
        return true;
    }
    return read_signed_exponent(t, value);
}

bool bind_result(std::string_view result) {
    FunctionParams& p = FNPARM;
    // A copy first: the name may be OUTNAM itself (COMPUTE binds a call with
    // the result it bound before).
    const std::string name(stripped(result));
    p.OUTNAM = name;
    if (lookup_variable(name, p.IOUT, p.IOUTK)) return true;
    p.IOUT = 0;
    p.IOUTK = 0;
    return false;
}

void bind_call(std::string_view function, std::span<const std::string_view> words,
               std::string_view result) {
    if (words.size() > static_cast<std::size_t>(kMaxParams)) ABORT();
    FunctionParams& p = FNPARM;
    p.FUNNAM = function;
    bind_result(result);
    p.NPARM = static_cast<int32_t>(words.size());
    for (int i = 1; i <= kMaxParams; ++i) {
        p.PARNAM(i) = "";
        p.IPARM(i) = 0;
        p.ITYPE(i) = 0;
        p.ISIGN(i) = 1;
        p.PVAL(i) = 0.0F;
    }
    for (int i = 1; i <= p.NPARM; ++i) {
        const std::string_view word = words[static_cast<std::size_t>(i - 1)];
        p.PARNAM(i) = word;
        float value = 0.0F;
        if (read_compute_number(word, value)) {
            p.PVAL(i) = value;
            p.ITYPE(i) = kParamNumber;
            continue;
        }
        std::string_view name = word;
        if (!name.empty() && name.front() == '-') {
            p.ISIGN(i) = -1;
            name.remove_prefix(1);
            p.PARNAM(i) = name;
        }
        int32_t slot = 0;
        int32_t kind = 0;
        if (lookup_variable(name, slot, kind)) {
            p.IPARM(i) = slot;
            p.ITYPE(i) = kind;
            if (kind == kKindScalar) p.PVAL(i) = VARLST.SVAL(slot) * static_cast<float>(p.ISIGN(i));
        } else {
            p.ITYPE(i) = kParamText;
            p.PARNAM(i) = word;
        }
    }
    p.IFUNC = -1;
}
