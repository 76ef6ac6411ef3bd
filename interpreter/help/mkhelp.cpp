// Build step: writes the help file from its topic source.
//
//   mkhelp <topics> <help file>
//
// The source holds topics, each opened by a line "#TAG name" (the name, at
// most 8 characters, upper case); the lines up to the next "#TAG" line are
// its text. Lines beginning "##" are remarks and are dropped. The help file
// gets the header, the index of tags and byte offsets in source order, the
// index marker and the topics.
//
// The source is checked: ASCII, at most 79 characters a line (a line of 80
// would be read with its line feed as a further, empty line), line feeds
// only, each tag unique and never a leading part of an earlier tag (the later
// one could not be found), a text line never beginning with "#TAG" or the
// marker. Any fault fails the build with a message naming the line.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kMarker = "#INDEXEND";
constexpr std::size_t kMaxLine = 79;
constexpr std::size_t kTagLen = 8;

struct Topic {
    std::string tag;
    std::vector<std::string> lines;
};

bool fault(const std::string& source, std::size_t line, const std::string& why) {
    std::cerr << source << ":" << line << ": " << why << "\n";
    return false;
}

bool read_topics(const std::string& source, std::vector<Topic>& topics) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return fault(source, 0, "cannot be read");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    if (!text.empty() && text.back() != '\n') return fault(source, 0, "the last line has no line feed");
    std::istringstream lines(text);
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        for (const char c : line) {
            if (c == '\r') return fault(source, number, "carriage return");
            if (c < 32 || c > 126) return fault(source, number, "a character that is not printable ASCII");
        }
        if (line.size() > kMaxLine) return fault(source, number, "longer than 79 characters");
        if (line.starts_with("##")) continue;
        if (line.starts_with("#TAG ")) {
            std::string tag = line.substr(5);
            if (tag.empty() || tag.size() > kTagLen || tag.find(' ') != std::string::npos)
                return fault(source, number, "a tag of 1 to 8 characters without blanks is needed");
            for (const char c : tag) {
                if (c >= 'a' && c <= 'z') return fault(source, number, "a tag in lower case");
            }
            for (const Topic& t : topics) {
                if (t.tag.starts_with(tag)) return fault(source, number, "the earlier tag " + t.tag + " begins with " + tag);
            }
            topics.push_back({tag, {}});
            continue;
        }
        if (line.starts_with("#TAG") || line.starts_with(kMarker)) return fault(source, number, "a text line read as a topic's end");
        if (topics.empty()) return fault(source, number, "text before the first #TAG line");
        topics.back().lines.push_back(line);
    }
    if (topics.empty()) return fault(source, number, "no topics");
    return true;
}

std::string right(std::size_t value, std::size_t width) {
    std::string s = std::to_string(value);
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkhelp <topics> <help file>\n";
        return 2;
    }
    std::vector<Topic> topics;
    if (!read_topics(argv[1], topics)) return 1;

    std::string marker_length = std::to_string(kMarker.size());
    if (marker_length.size() < 2) marker_length.insert(0, "0");
    std::string header = "**       " + marker_length + "  " + std::string(kMarker) + "\n";
    // Index lines are 19 characters and a line feed.
    std::size_t offset = header.size() + topics.size() * 20 + kMarker.size() + 1;
    std::string index;
    std::string body;
    for (const Topic& t : topics) {
        const std::string open = "#TAG " + t.tag + "\n";
        offset += open.size();
        index += " " + t.tag + std::string(kTagLen - t.tag.size(), ' ') + right(offset, 10) + "\n";
        body += open;
        for (const std::string& line : t.lines) {
            body += line + "\n";
            offset += line.size() + 1;
        }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << header << index << kMarker << "\n" << body;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
