// Power cuts in the middle of the mixed job (mixed_job.h). The job runs
// once with the file layer's changes recorded; from the file before it and
// that record come the images the disk may hold when the power goes at any
// point (powercut.h: what was flushed, any subset of the rest, writes torn
// at sector bounds). Each image is opened by a process that reads only and
// then by one that may write, as the program opens a file: in multi-user
// access each must read every data set in its version before the job or
// the job's, whole, the two alike, and a store that had ended (its flush
// done) in the job's; CATALOG lists only what reads; the root's counts
// agree with the directory once the file was opened. In single-user access,
// which flushes nothing until the file is closed, the same holds once the
// run has closed it; what a power cut does before that is measured by hand.
// Each image's findings are lines "kind|detail", counted by kind and by the
// last change before the cut.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "krd/kinds/mixed_job.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/file_counts.h"
#include "krd/store/powercut.h"
#include "support/faultseam.h"
#include "temp_dir.h"

namespace {

using dirtest::Table;
using namespace mixedjob;

// In multi-user access an update's end flushes the file, so that a power
// cut leaves each data set old or new and keeps every store that had ended.
// With this false the replay only prints what it finds (for an update path
// under change).
constexpr bool kSharedPowerCutsHold = true;

constexpr int kMessages = 44;
constexpr std::size_t kAtOnce = 4;  // images checked at a time

// A reader's fatal stops say so on standard error too; the test's own
// standard error is not the place for them (its log has them).
void quiet_standard_error() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
}

class PowerCut : public dirtest::DirectoryTest {
protected:
    // The images are many and their flushes no part of the test.
    void SetUp() override {
        DirectoryTest::SetUp();
        use_memory_directory();
    }

    // The versions a reader read (mixedjob::versions); what CATALOG lists
    // that the lookup of a GET does not find, and the records read that it
    // does not list, go to `found`.
    static std::string read_all(Table& t, const std::string& who, std::string& found) {
        const std::string v = versions(t, [](char) { return true; });
        const std::vector<std::string> listed = list(t, "");
        for (const std::string& path : listed) {
            if (!find(t, path)) {
                found += "catalog lists what does not read|" + who + ": " + path + "\n";
                break;
            }
        }
        const std::vector<std::string> names = item_names();
        for (std::size_t i = 0; i < kRecords.size() + kNewPaths; ++i) {
            const bool read = v[i] == 'n' || (v[i] == 'o' && i < kRecords.size());
            if (read && std::find(listed.begin(), listed.end(), names[i]) == listed.end())
                found += "catalog leaves out what reads|" + who + ": " + names[i] + "\n";
        }
        return v;
    }

    std::string job_file() const { return file_name("job.krd"); }

    // Runs the job in a process of its own with the file layer's changes
    // recorded; the record, and for each step the job reported done the
    // number of changes made by then.
    powercut::Replay record_job(bool shared, std::map<char, int64_t>& done) {
        EXPECT_TRUE(make_template(job_file()));
        expected();  // made once, before the readers start
        const std::vector<powercut::Before> before = powercut::files_now({job_file()});
        const std::string log = file_name("job.changes");
        int tell[2];
        EXPECT_EQ(::pipe(tell), 0);
        const pid_t pid = start_as_program(file_name("job.log"), kMessages, 2, [&] {
            ::close(tell[0]);
            if (!set_file_recording(log)) return 5;
            const int code = job(job_file(), [&](char step) {
                const std::string line = std::string(1, step) + std::to_string(file_events_recorded()) + "\n";
                [[maybe_unused]] const ssize_t w = ::write(tell[1], line.data(), line.size());
            }, shared);
            set_file_recording("");
            return code;
        });
        ::close(tell[1]);
        const std::string told = descriptor_text(tell[0]);
        ::close(tell[0]);
        EXPECT_EQ(exit_status(pid), 0);
        for (std::size_t at = 0; at < told.size();) {
            const std::size_t end = told.find('\n', at);
            done[told[at]] = std::stoll(told.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        std::vector<FileEvent> events;
        EXPECT_TRUE(read_file_recording(log, events));
        return powercut::Replay(before, std::move(events));
    }

    // Checks the image in the folder in a process that runs as the program
    // does and may write the file, after a process that reads it only (and
    // must leave it as it was). `ended`: the steps whose store had ended
    // before the cut. Writes its findings to `to`, those of the process
    // that reads only before this one opens the file; a reader stopped by
    // a library error shows in the exit status (1).
    pid_t check_image(const std::string& folder, const std::string& ended, bool ends_count, int to) {
        const std::string file = folder + "/job.krd";
        return start_as_program(folder + "/rw.log", kMessages, 2, [=, this] {
            quiet_standard_error();
            const auto say = [to](const std::string& text) {
                [[maybe_unused]] const ssize_t w = ::write(to, text.data(), text.size());
            };
            const std::vector<std::string> names = item_names();
            const std::string steps = item_steps();
            const auto judge = [&](const std::string& v, const std::string& who) {
                std::string f;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (v[i] == 'x') f += "a data set mixed|" + who + ": " + names[i] + "\n";
                    if (v[i] == '-') f += "a data set stored before lost|" + who + ": " + names[i] + "\n";
                    if (v[i] == 'o' && ends_count && ended.find(steps[i]) != std::string::npos)
                        f += "a store that had ended lost|" + who + ": " + names[i] + "\n";
                }
                return f;
            };
            // The process that reads only, on the file as the image holds it.
            const std::string held = file_text(file);
            int said[2];
            if (::pipe(said) != 0) return 8;
            const pid_t ro = start_as_program(folder + "/ro.log", kMessages, 2, [&] {
                ::close(said[0]);
                ZSET("READ", "ON", 0);
                Table t{};
                int32_t status = -99;
                ZOPEN(t, file, status);
                if (status != 0) return 2;
                std::string found;
                const std::string v = read_all(t, "read-only", found);
                ZCLOSE(t);
                const std::string out = v + "\n" + found;
                [[maybe_unused]] const ssize_t w = ::write(said[1], out.data(), out.size());
                return 0;
            });
            ::close(said[1]);
            const std::string ro_said = descriptor_text(said[0]);
            ::close(said[0]);
            const int ro_code = exit_status(ro);
            const std::string ro_versions = ro_said.substr(0, ro_said.find('\n'));
            if (ro_code == 2) say("refused by a process that reads only|" + message_of(folder + "/ro.log") + "\n");
            if (ro_code != 0 && ro_code != 2)
                say("stopped a process that reads only|" + message_of(folder + "/ro.log") + "\n");
            if (ro_code == 0) say(judge(ro_versions, "read-only") + ro_said.substr(ro_said.find('\n') + 1));
            if (file_text(file) != held) say("changed by a process that reads only|\n");

            Table t{};
            int32_t status = -99;
            ZOPEN(t, file, status);
            if (status != 0) {
                unit_flush_all();  // this process's messages, into its log
                say("refused by a process that may write|" + message_of(folder + "/rw.log") + "\n");
                return 0;
            }
            std::string found;
            const std::string v = read_all(t, "read-write", found);
            ZCLOSE(t);
            say(judge(v, "read-write") + found);
            if (ro_code == 0 && v != ro_versions)
                say("read otherwise by the two processes|read-only " + ro_versions + ", read-write " + v + "\n");
            const krdcounts::Counts counts = krdcounts::file_counts(file);
            if (!counts.agree())
                say("counts at odds with the entries|" + (counts.problems.empty() ? counts.text() : counts.problems.front()) +
                    "\n");
            return 0;
        });
    }

    // The first line of a reader's messages that tells why it stopped (else
    // its last line).
    static std::string message_of(const std::string& log) {
        const std::string text = file_text(log);
        std::size_t at = std::string::npos;
        for (const char* key : {"Damaged", "not a KRD", "ERROR", "Error"})
            if ((at = text.find(key)) != std::string::npos) break;
        if (at == std::string::npos) at = text.find_last_not_of(" \n");
        if (at == std::string::npos) return "";
        const std::size_t from = text.rfind('\n', at);
        const std::size_t to = text.find('\n', at);
        return text.substr(from == std::string::npos ? 0 : from + 1,
                           to == std::string::npos ? std::string::npos : to - from - 1);
    }

    // Where each cut falls, told by the last change before it as the files
    // see it.
    static std::vector<std::string> points(const powercut::Replay& r, uint64_t krd, int64_t size) {
        std::vector<std::string> out{"before any change"};
        for (const FileEvent& e : r.log()) {
            std::string p;
            switch (e.kind) {
                case FileEventKind::kWrite:
                    if (e.file != krd) {
                        p = "the journal's write";
                    } else if (e.offset == (ROOT_UPDATES - 1) * 4 && e.bytes.size() == 4) {
                        // The update count, marked (its top bit set) while an
                        // update is written.
                        int32_t count = 0;
                        std::memcpy(&count, e.bytes.data(), 4);
                        p = (count & kKrdUpdateMark) != 0 ? "word 56 alone (a mark)" : "word 56 alone (a final count)";
                    } else if (e.offset == 0) {
                        p = "the root record";
                    } else if (e.offset >= size) {
                        p = "space added past the end";
                    } else {
                        p = "records rewritten in place";
                    }
                    if (e.file == krd) size = std::max<int64_t>(size, e.offset + static_cast<int64_t>(e.bytes.size()));
                    break;
                case FileEventKind::kSync: p = e.file == krd ? "the file's flush" : "another file's flush"; break;
                case FileEventKind::kSyncFolder: p = "the folder's flush"; break;
                case FileEventKind::kCreate: p = "a name made"; break;
                case FileEventKind::kLink:
                case FileEventKind::kRename: p = "a name given"; break;
                case FileEventKind::kRemove: p = "a name removed"; break;
                case FileEventKind::kTruncate: p = "a length set"; break;
            }
            out.push_back("after " + p);
        }
        return out;
    }

    // What a replay found.
    struct Tally {
        int images = 0;
        int failed = 0;
        std::map<std::string, int> kinds;                         // images with a finding of the kind
        std::map<std::string, std::map<std::string, int>> points; // failing images by point, and their kinds
        std::map<std::string, std::string> first;                 // an image of each kind, with its finding
        std::string text() const {
            std::string t = std::to_string(failed) + " of " + std::to_string(images) + " images fail\n";
            for (const auto& [k, n] : kinds) t += "  " + std::to_string(n) + " " + k + ", e.g. " + first.at(k) + "\n";
            if (!points.empty()) t += " failing images by the last change before the cut:\n";
            for (const auto& [p, by_kind] : points) {
                t += "  " + std::to_string(by_kind.at("")) + " " + p + ":";
                for (const auto& [k, n] : by_kind)
                    if (!k.empty()) t += " " + std::to_string(n) + " " + k + ";";
                t += "\n";
            }
            return t;
        }
    };

    // Which images a replay checks: at each cut from `first_cut` on, every
    // subset of the changes not surely on disk when there are at most
    // `enumerate` of them, else the choices powercut::Replay::choices makes,
    // with `samples` drawn; `budget` distinct images at most, taken evenly
    // from all of them. With `ends_count`, a store whose end came before the
    // cut must read new.
    struct Plan {
        std::size_t enumerate = 5;
        int samples = 4;
        int budget = 100;
        std::size_t first_cut = 0;
        bool ends_count = true;
    };

    void multi_user_replay(int budget);

    // Replays the job's record as the plan says, each distinct image
    // checked once.
    Tally replay(const powercut::Replay& r, const std::map<char, int64_t>& done, const Plan& plan) {
        const std::size_t cuts = r.log().size() + 1 - std::min(plan.first_cut, r.log().size());
        const std::vector<std::string> where =
            points(r, file_inode(job_file()), static_cast<int64_t>(r.image(0, {}).at(job_file()).size()));
        Tally tally;
        std::set<uint64_t> seen;
        struct Going {
            pid_t pid;
            int from;
            std::string folder;
            std::string point;  // the last change before the cut
            std::string where;  // the cut, and the point
        };
        std::vector<Going> going;
        const auto finish = [&](const Going& g) {
            std::string text = descriptor_text(g.from);
            ::close(g.from);
            const int code = exit_status(g.pid);
            if (code == 1) text += "stopped a process that may write|" + message_of(g.folder + "/rw.log") + "\n";
            else if (code != 0) text += "the check ended with " + std::to_string(code) + "|\n";
            std::filesystem::remove_all(g.folder);
            ++tally.images;
            if (text.empty()) return;
            ++tally.failed;
            std::map<std::string, int>& at_point = tally.points[g.point];
            ++at_point[""];
            std::set<std::string> kinds;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.find('\n', at);
                const std::string line = text.substr(at, end - at);
                const std::size_t bar = line.find('|');
                const std::string kind = line.substr(0, bar);
                if (kinds.insert(kind).second) {
                    ++tally.kinds[kind];
                    ++at_point[kind];
                }
                tally.first.emplace(kind, g.where + ": " + line.substr(bar + 1));
                at = end == std::string::npos ? text.size() : end + 1;
            }
        };
        // Checks the image in a process of its own, at most kAtOnce at a time.
        const auto start = [&](std::size_t cut, const powercut::Image& image) {
            std::string ended;
            for (const auto& [step, events] : done)
                if (static_cast<int64_t>(cut) >= events) ended += step;
            const std::string folder = file_name("image" + std::to_string(tally.images + going.size()));
            EXPECT_TRUE(powercut::put_image(image, folder));
            if (going.size() == kAtOnce) {
                finish(going.front());
                going.erase(going.begin());
            }
            int said[2];
            EXPECT_EQ(::pipe(said), 0);
            const pid_t pid = check_image(folder, ended, plan.ends_count, said[1]);
            ::close(said[1]);
            going.push_back({pid, said[0], folder, where[cut], "cut " + std::to_string(cut) + " " + where[cut]});
        };
        // Every choice of every cut in one row; the images are taken evenly
        // along it, each distinct one once (a duplicate gives way to the
        // next choice in the row).
        std::vector<std::size_t> row{0};  // where each cut's choices begin
        for (std::size_t k = 0; k < cuts; ++k)
            row.push_back(row.back() + r.choices(plan.first_cut + k, plan.enumerate, plan.samples, 53).size());
        const std::size_t total = row.back();
        const auto budget = static_cast<std::size_t>(plan.budget);
        std::size_t k = 0;
        std::vector<powercut::Keep> choices = r.choices(plan.first_cut, plan.enumerate, plan.samples, 53);
        powercut::Image image;
        std::size_t at = 0;
        for (std::size_t j = 0; j < budget && at < total; ++j) {
            bool taken = false;
            for (at = std::max(at, j * total / budget); at < total && !taken; ++at) {
                while (at >= row[k + 1]) choices = r.choices(plan.first_cut + ++k, plan.enumerate, plan.samples, 53);
                r.image(plan.first_cut + k, choices[at - row[k]], image);
                taken = seen.insert(powercut::digest(image)).second;
                if (taken) start(plan.first_cut + k, image);
            }
        }
        for (const Going& g : going) finish(g);
        return tally;
    }
};

// In multi-user access every image reads old or new by either process, and
// every store that had ended reads new: a replay sized for every run of the
// tests, and a fuller one run by hand (--gtest_also_run_disabled_tests).
void PowerCut::multi_user_replay(int budget) {
    std::map<char, int64_t> done;
    const powercut::Replay r = record_job(true, done);
    ASSERT_EQ(done.size(), kSteps.size());
    const Tally tally = replay(r, done, {.enumerate = 5, .samples = 6, .budget = budget});
    std::printf("multi-user access: %zu changes recorded; %s", r.log().size(), tally.text().c_str());
    ASSERT_GE(tally.images, std::min(budget * 9 / 10, 300));
    if (!kSharedPowerCutsHold && tally.failed > 0) GTEST_SKIP() << "expected on this update path (the figures above)";
    EXPECT_EQ(tally.failed, 0) << tally.text();
}
TEST_F(PowerCut, InMultiUserAccessEveryImageReadsOldOrNew) { multi_user_replay(48); }
TEST_F(PowerCut, DISABLED_InMultiUserAccessEveryImageOfAFullReplayReadsOldOrNew) { multi_user_replay(1200); }

// The cuts of a single-user job from its first change after the last flush
// of the file (its close) on.
std::size_t after_last_flush(const powercut::Replay& r, uint64_t file) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < r.log().size(); ++i)
        if (r.log()[i].kind == FileEventKind::kSync && r.log()[i].file == file) last = i + 1;
    return last;
}

// In single-user access nothing is flushed until the run closes the file,
// whose close flushes it: a power cut after that leaves every store of the
// run whole, whatever becomes of the names of the journals the run made
// and removed meanwhile.
TEST_F(PowerCut, InSingleUserAccessAClosedFileKeepsEveryStore) {
    std::map<char, int64_t> done;
    const powercut::Replay r = record_job(false, done);
    ASSERT_EQ(done.size(), kSteps.size());
    const std::size_t closed = after_last_flush(r, file_inode(job_file()));
    ASSERT_GT(closed, done.at('I'));
    ASSERT_FALSE(r.pending(closed).empty());  // the journals' names
    const Tally tally = replay(r, done, {.enumerate = 5, .samples = 8, .budget = 12, .first_cut = closed});
    EXPECT_GE(tally.images, 10);
    EXPECT_EQ(tally.failed, 0) << tally.text();
}

// What a power cut does before that: a measurement, run by hand
// (--gtest_also_run_disabled_tests), of images at every cut of the job.
TEST_F(PowerCut, DISABLED_InSingleUserAccessWhatAPowerCutDoes) {
    std::map<char, int64_t> done;
    const powercut::Replay r = record_job(false, done);
    ASSERT_EQ(done.size(), kSteps.size());
    const Tally tally = replay(r, done, {.enumerate = 5, .samples = 6, .budget = 1200, .ends_count = false});
    std::printf("single-user access: %zu changes recorded; %s", r.log().size(), tally.text().c_str());
}

}  // namespace
