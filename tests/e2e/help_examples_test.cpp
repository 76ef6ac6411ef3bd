// Every example of the help file runs as shown. The examples of each topic
// run in order as one batch job of the real program, after lines that make
// the variables the examples name, in a folder holding the files they name:
// the job itself as job.txt, the KRD files test.krd and basin.krd (hourly
// flows, and stages in test.krd, over the job's window), a macro file with
// the macro DAILY, a screen file with the screen MAIN, and an editor VEDO
// on the PATH. An example whose first line begins with MACRO is a macro: it
// goes into the macro file. The run must end with exit status 0: nothing
// it did failed. The topics are read from the help file's source, so a new
// example is run too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// An example: its first line and the further lines indented to its text.
using Example = std::vector<std::string>;

struct Topic {
    std::string tag;
    std::vector<Example> examples;
};

// A topic shows as its tag (in the names of the runs, too).
void PrintTo(const Topic& topic, std::ostream* out) { *out << topic.tag; }

constexpr std::string_view kExample = "Example: ";

// The topics of the help file's source, each with its examples.
std::vector<Topic> read_topics() {
    std::ifstream in(HELP_TOPICS);
    std::vector<Topic> topics;
    bool in_example = false;
    for (std::string line; std::getline(in, line);) {
        const bool continues = in_example && line.starts_with(std::string(kExample.size(), ' '));
        in_example = false;
        if (line.starts_with("##")) continue;
        if (line.starts_with("#TAG ")) {
            topics.push_back({line.substr(5), {}});
        } else if (topics.empty()) {
            continue;
        } else if (line.starts_with(kExample)) {
            topics.back().examples.push_back({line.substr(kExample.size())});
            in_example = true;
        } else if (continues) {
            topics.back().examples.back().push_back(line.substr(kExample.size()));
            in_example = true;
        }
    }
    return topics;
}

// The window of every job; the KRD files hold values over it.
constexpr std::string_view kWindow = "TIME 01JAN2000 0100 03JAN2000 2400";

// Makes the KRD files of the folder: flows rising by 20 an hour, stages by
// 0.1, both instantaneous values.
constexpr std::string_view kMakeFiles =
    "COMPUTE F = GENTSR(1HOUR, 0M, 20, N)\n"
    "COMPUTE F = ACC(F)\n"
    "SD F UNITS=CFS TYPES=INST-VAL\n"
    "PUT F = test.krd:/BASIN/LOC/FLOW//1HOUR/OBS/\n"
    "PUT F = basin.krd:/BASIN/LOC/FLOW//1HOUR/OBS/\n"
    "COMPUTE S = GENTSR(1HOUR, 0M, 0.1, N)\n"
    "COMPUTE S = ACC(S)\n"
    "SD S UNITS=FEET TYPES=INST-VAL\n"
    "PUT S = test.krd:/BASIN/LOC/STAGE//1HOUR/OBS/\n"
    "FINISH\n";

constexpr std::string_view kMacroFile = "MACRO DAILY DAY\n!PRINT Daily run for DAY\nENDMACRO\n";
constexpr std::string_view kScreenFile = "#SCREEN MAIN\nThe main screen\n#ENDSCREEN\n";

// A variable an example may name: the lines that make it, after those of
// the variables it needs.
struct Maker {
    std::string_view name;
    std::vector<std::string_view> lines;
    std::vector<std::string_view> needs;
};

#define SERIES_OF(record) "test.krd:/BASIN/LOC/" record "//1HOUR/OBS/"
const std::vector<Maker>& makers() {
    static const std::vector<Maker> table{
        // Regular series, read as a user reads them.
        {"Q", {"GET Q = " SERIES_OF("FLOW")}, {}},
        {"FLOW", {"GET FLOW = " SERIES_OF("FLOW")}, {}},
        {"STAGE", {"GET STAGE = " SERIES_OF("STAGE")}, {}},
        {"X", {"GET X = " SERIES_OF("STAGE")}, {}},
        {"Y", {"GET Y = " SERIES_OF("FLOW")}, {}},
        {"X1", {"GET X1 = " SERIES_OF("STAGE")}, {}},
        {"A", {"GET A = " SERIES_OF("STAGE")}, {}},
        {"B", {"GET B = " SERIES_OF("FLOW")}, {}},
        {"Q1", {"GET Q1 = " SERIES_OF("FLOW")}, {}},
        {"Q2", {"GET Q2 = " SERIES_OF("FLOW")}, {}},
        {"ELEV", {"GET ELEV = " SERIES_OF("STAGE")}, {}},
        {"STOR", {"GET STOR = " SERIES_OF("FLOW")}, {}},
        {"CUM", {"GET CUM = " SERIES_OF("FLOW")}, {}},
        {"P", {"GET P = " SERIES_OF("FLOW")}, {}},
        {"I", {"GET I = " SERIES_OF("FLOW")}, {}},
        {"GATE", {"GET GATE = " SERIES_OF("STAGE")}, {}},
        // Irregular series.
        {"T", {"COMPUTE T = GENTSIR(90M, I, 5, N)"}, {}},
        {"IRR", {"COMPUTE IRR = GENTSIR(90M, I, 5, N)"}, {}},
        // A scalar.
        {"S", {"COMPUTE S = 7"}, {}},
        // Paired data: rating curves, and the table of a conic reservoir
        // (the first row its apex and first storage, then elevations rising
        // with their areas).
        {"RATING", {"COMPUTE RATING = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"RATINGS", {"COMPUTE RATINGS = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"R1", {"COMPUTE R1 = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"R2", {"COMPUTE R2 = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"LOW", {"COMPUTE LOW = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"HIGH", {"COMPUTE HIGH = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"AREA", {"COMPUTE AREA = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"COEF", {"COMPUTE COEF = MATE(STAGE, FLOW, S)"}, {"STAGE", "FLOW"}},
        {"SO", {"COMPUTE SO = MATE(STOR, FLOW, S)"}, {"STOR", "FLOW"}},
        {"TAB", {"COMPUTE TAB = MATE(FLOW, STAGE, KEEP)"}, {"FLOW", "STAGE"}},
        // Regression coefficients: the series fitted are read one after
        // another in parameter order.
        {"C", {"COMPUTE C = MREG(Y, X1)"}, {"Y", "X1"}},
    };
    return table;
}
#undef SERIES_OF

const Maker* maker_of(std::string_view name) {
    const auto& table = makers();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Maker& m) { return m.name == name; });
    return found == table.end() ? nullptr : &*found;
}

bool word_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The words of text that may name a variable: runs of letters and digits,
// except one followed by "=" (a keyword or a pathname part: C=STAGE).
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!word_character(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && word_character(text[end])) ++end;
        if (end == text.size() || text[end] != '=') words.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// The names a command line may use as variables: for "COMPUTE" every word
// but the result's; a preprocessor command names none.
std::vector<std::string> names_in(std::string_view line) {
    if (line.starts_with("!")) return {};
    if (line.starts_with("COMPUTE")) {
        const std::size_t equal = line.find('=');
        if (equal != std::string_view::npos) {
            std::vector<std::string> words = words_of(line.substr(0, equal));
            if (!words.empty()) words.pop_back();
            for (std::string& w : words_of(line.substr(equal + 1))) words.push_back(std::move(w));
            return words;
        }
    }
    return words_of(line);
}

// Adds the lines that make name (and first what it needs) unless made.
void make(std::string_view name, std::vector<std::string_view>& made, std::string& job) {
    const Maker* m = maker_of(name);
    if (m == nullptr || std::find(made.begin(), made.end(), name) != made.end()) return;
    for (const std::string_view need : m->needs) make(need, made, job);
    made.push_back(m->name);
    for (const std::string_view line : m->lines) job += std::string(line) + "\n";
}

// The job of a topic and the macros it adds to the macro file.
struct Job {
    std::string lines;
    std::string macros;
};

Job job_of(const Topic& topic) {
    Job job;
    std::string examples;
    std::vector<std::string> names;
    for (const Example& example : topic.examples) {
        std::string& to = example.front().starts_with("MACRO ") ? job.macros : examples;
        for (const std::string& line : example) {
            to += line + "\n";
            if (&to == &examples) {
                for (std::string& n : names_in(line)) names.push_back(std::move(n));
            }
        }
    }
    job.lines = std::string(kWindow) + "\n";
    std::vector<std::string_view> made;
    for (const std::string& name : names) make(name, made, job.lines);
    job.lines += examples + "FINISH\n";
    return job;
}

// A test name of letters, digits and underscores for a tag.
std::string test_name(const ::testing::TestParamInfo<Topic>& info) {
    static const std::map<char, std::string_view> spelled{{'!', "Pre"},  {'=', "Eq"},    {'-', "Minus"},
                                                           {'.', "Dot"},  {'/', "Slash"}, {'*', "Star"},
                                                           {'?', "Query"}, {'$', "Dollar"}};
    std::string name;
    for (const char c : info.param.tag) {
        if (word_character(c)) {
            name += c;
        } else {
            const auto found = spelled.find(c);
            name += found != spelled.end() ? std::string(found->second) : "X";
        }
    }
    return name;
}

class HelpExamples : public ::testing::TestWithParam<Topic> {
protected:
    // The files every run starts with, made once: the KRD files by a run of
    // the program itself, and the editor.
    static void SetUpTestSuite() {
        files_ = make_temp_dir("helpexamples");
        ASSERT_FALSE(files_.empty());
        e2e::write_file(files_ / "job.txt", std::string(kWindow) + "\n" + std::string(kMakeFiles));
        ASSERT_EQ(e2e::run_program(files_, {}, files_ / "made.txt"), 0) << "the KRD files could not be made";
        fs::create_directory(files_ / "bin");
        e2e::write_file(files_ / "bin" / "VEDO", "#!/bin/sh\nexit 0\n");
        fs::permissions(files_ / "bin" / "VEDO", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", ((files_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::setenv("PATH", saved_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(files_, ec);
    }
    void SetUp() override {
        run_ = make_temp_dir("helpexample");
        ASSERT_FALSE(run_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(run_, ec);
    }

    static fs::path files_;
    static std::string saved_path_;
    fs::path run_;
};
fs::path HelpExamples::files_;
std::string HelpExamples::saved_path_;

TEST_P(HelpExamples, RunAsABatchJob) {
    const Topic& topic = GetParam();
    ASSERT_FALSE(topic.examples.empty()) << topic.tag << " shows no example";
    const Job job = job_of(topic);
    for (const char* name : {"test.krd", "basin.krd"}) fs::copy_file(files_ / name, run_ / name);
    e2e::write_file(run_ / "job.txt", job.lines);
    e2e::write_file(run_ / "mathmac", std::string(kMacroFile) + job.macros);
    e2e::write_file(run_ / "genscn", kScreenFile);
    const int status = e2e::run_program(run_, {}, run_ / "listing.txt");
    std::ifstream listing(run_ / "listing.txt");
    std::stringstream shown;
    shown << listing.rdbuf();
    EXPECT_EQ(status, 0) << "the job:\n" << job.lines << "the macros added:\n" << job.macros
                         << "the listing:\n" << shown.str();
}

INSTANTIATE_TEST_SUITE_P(Topics, HelpExamples, ::testing::ValuesIn(read_topics()), test_name);

// The reading itself: every topic is found, and an example's indented lines
// belong to it.
TEST(HelpExampleSource, TopicsAndExamplesAreRead) {
    const std::vector<Topic> topics = read_topics();
    ASSERT_GT(topics.size(), 100U);
    const auto named = [&](std::string_view tag) {
        return std::find_if(topics.begin(), topics.end(), [&](const Topic& t) { return t.tag == tag; });
    };
    ASSERT_NE(named("COMPUTE"), topics.end());
    EXPECT_EQ(named("COMPUTE")->examples.front(), Example{"COMPUTE Y = Q * 2"});
    ASSERT_NE(named("!IF"), topics.end());
    const Example& block = named("!IF")->examples.front();
    EXPECT_TRUE(block.front().starts_with("MACRO ")) << block.front();
    EXPECT_EQ(block.back(), "ENDMACRO");
}

}  // namespace
