#include "state/stflag.h"

#include <algorithm>
#include <string>
#include <string_view>

StartFlags STFLAG;

void XHOME(std::span<char> name, int& length) {
    const StartFlags& f = STFLAG;
    if (length < 10 || f.VHMON == 0) return;
    const int size = static_cast<int>(name.size());
    length = std::min(length, size);
    const std::string_view home =
        f.VHMDIR.view().substr(0, static_cast<std::size_t>(std::clamp(f.VHMLEN, 0, kHomeDirLen)));
    for (int pass = 0; pass < 3; ++pass) {
        const std::string_view current(name.data(), static_cast<std::size_t>(length));
        std::size_t at = current.find("$VARN_HOME");
        if (at == std::string_view::npos) at = current.find("$PELD_HOME");
        if (at == std::string_view::npos) return;
        std::string text(name.data(), name.size());
        text.replace(at, 10, home);
        text.resize(name.size(), ' ');
        std::copy(text.begin(), text.end(), name.begin());
        length = std::min(length + static_cast<int>(home.size()) - 10, size);
    }
}
