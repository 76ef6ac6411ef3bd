#include "state/stflag.h"

#include <algorithm>
#include <string>
#include <string_view>

StartFlags STFLAG;

void XHOME(std::span<char> name, int& length) {
    const StartFlags& f = STFLAG;
    if (length < 10 || f.VHMON == 0) return;
    const std::size_t size = name.size();
    const std::string_view home =
        f.VHMDIR.view().substr(0, static_cast<std::size_t>(std::clamp(f.VHMLEN, 0, kHomeDirLen)));
    // The replacements are made whole in a work text and cut to the name's
    // size once, at the end.
    std::string text(name.data(), std::min(size, static_cast<std::size_t>(length)));
    for (int pass = 0; pass < 3; ++pass) {
        std::size_t at = text.find("$VARN_HOME");
        if (at == std::string::npos) at = text.find("$PELD_HOME");
        if (at == std::string::npos) break;
        text.replace(at, 10, home);
    }
    length = static_cast<int>(text.size());
    text.resize(size, ' ');
    std::copy(text.begin(), text.end(), name.begin());
}
