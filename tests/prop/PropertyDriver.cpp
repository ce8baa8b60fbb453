// The property driver: runs structure pairs (tests/support/StructurePair.h)
// through the emulator build with update command lines, each on a fresh
// machine, and checks the machine-data property
// (tests/support/MachineDataProperty.h) after every run.
//
//   yoz_prop --ci [--slice K/N]             the fixed CI set (slice K of N)
//   yoz_prop --rows                         the named fault rows, both widths
//   yoz_prop --ci-faults [--slice K/N]      the fixed CI set of runs on failing flash, both widths
//   yoz_prop --seeds N [--first S] [--per-seed K] [--jobs J] [--w32 PERCENT]
//            [--faults] [--no-hold] [--quiet-held] [--all]
//   yoz_prop --seed S [--width 32] [--secure] [--me] [--fault RULES] [--set KEY=VALUE]... [--keep] WORD...
//   yoz_prop --describe S
//
// A failing run prints one line that reproduces it, followed by the class
// of the failure and what was seen.
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "E2eHarness.h"
#include "FlashLines.h"
#include "MachineDataProperty.h"
#include "StructurePair.h"

namespace {

using romimg::Bytes;

// The word of the hole-file line that names the system's first hole.
const char* const kFirstHole = "/HOLE:*";

// The command lines of the property, after the program name.
const std::vector<std::vector<std::string>>& CommandLines() {
    static const std::vector<std::vector<std::string>> kLines = {
        {"new.rom"},
        {"new.rom", "/P"},
        {"new.rom", "/B"},
        {"new.rom", "/B", "/P", "/N"},
        {"new.rom", "/N"},
        {"new.rom", "/L"},
        {"new.rom", "/K"},
        {"new.rom", "/caf"},
        {"new.rom", "/B", "/caf"},
        {"new.rom", "/B", "/P", "/N", "/caf"},
        {"new.rom", "/L", "/caf"},
        {"new.rom", "/K", "/caf"},
        {"new.rom", "/X"},
        {"new.rom", "/B", "/X"},
        {"new.rom", "/B", "/P", "/N", "/X"},
        {"new.rom", "/P", "/caf", "/X"},
        {"new.rom", "/B", "/L"},
        {"new.rom", "/P", "/L"},
        {"new.rom", "/N", "/L"},
        {"new.rom", "/L", "/K"},
        {"new.rom", "/B", "/L0"},
        {"new.rom", "/P", "/L1"},
        {"new.rom", "/B", "/Akey.bin"},
        {"new.rom", "/B", "/OAD"},
        {"hole.bin", kFirstHole, "/L1"},
        {"new.rom", "/B", "/K1"},
        {"new.rom", "/P", "/K2"},
        {"new.rom", "/N", "/K0"},
        {"new.rom", "/B", "/R"},
        {"new.rom", "/P", "/R2"},
        {"new.rom", "/B", "/P", "/SP"},
        {"new.rom", "/B", "/E"},
    };
    return kLines;
}

// The command lines of machines whose flash is a single binary, beside the
// others: the ME area alone and with BIOS regions.
const std::vector<std::vector<std::string>>& MeLines() {
    static const std::vector<std::vector<std::string>> kLines = {
        {"new.rom", "/ME"},
        {"new.rom", "/P", "/ME"},
        {"new.rom", "/B", "/P", "/N", "/ME"},
    };
    return kLines;
}

// The setting that puts a machine in 2+2 mode (its DSDT names "BIMC").
const char kTwoByTwo[] = "dsdt_text=..BIMC..";

// The command lines that 2+2 mode takes: region words for the boot block,
// the main BIOS and the NVRAM; on a machine with an OA block, the OEM
// activation key too (without one, 2+2 mode writes the key with the
// image's boot block as it is, reading no copy to keep the machine's data
// from).
std::vector<std::vector<std::string>> TwoByTwoLines(bool oaBlock) {
    std::vector<std::vector<std::string>> out;
    for (const std::vector<std::string>& line : CommandLines()) {
        bool taken = line[0] == "new.rom";
        for (size_t i = 1; i < line.size(); ++i) {
            bool key = line[i] == "/Akey.bin" || line[i] == "/OAD";
            taken = taken && (line[i] == "/P" || line[i] == "/B" || line[i] == "/N" || (key && oaBlock));
        }
        if (taken) out.push_back(line);
    }
    return out;
}

// Runs that once lost machine data or refused after a write, each named
// for what it checks; "--rows" runs each on both widths.
struct FaultRow {
    const char* name;
    uint32_t seed;
    bool secure;
    std::vector<std::string> words;
};

const std::vector<FaultRow>& FaultRows() {
    static const std::vector<FaultRow> kRows = {
        {"/B /L keeps the image's main holes out of the unwritten main volume", 36, false, {"new.rom", "/B", "/L"}},
        {"/B /L writes no byte of the main volume but its holes", 1, false, {"new.rom", "/B", "/L"}},
        {"/P /L keeps the image's boot holes out of the unwritten boot block", 31, false, {"new.rom", "/P", "/L"}},
        {"secure /N /L: one upload covers the hole stage's volumes", 3, true, {"new.rom", "/N", "/L"}},
        {"secure /L /K: one upload covers the hole stage's volumes", 3, true, {"new.rom", "/L", "/K"}},
        {"/B /A checks the key before the boot block is written", 1, false, {"new.rom", "/B", "/Amachine.ini"}},
        {"secure /B /A writes the OA block with an upload of its own", 1010, true, {"new.rom", "/B", "/Akey.bin"}},
        {"/B /OAD checks the key before the boot block is written", 1, false, {"new.rom", "/B", "/OAD"}},
        {"/HOLE: waits for the checks of /L1", 17, false, {"machine.ini", "/HOLE:996AA1E01E8C4F36B519A170A206FC14", "/L1"}},
        {"secure /B /L reads the system's data from the system copy", 253, true, {"new.rom", "/B", "/L"}},
        {"/B keeps the OA key when the image moves $FID into the boot volume", 854, false, {"new.rom", "/B", "/caf"}},
        {"an image whose holes and the non-critical runs exceed 16 is refused", 956, false, {"new.rom"}},
        {"/P /L1 writes the chosen hole where the image has it", 396, false, {"new.rom", "/P", "/L1"}},
        {"/B /K1 checks the chosen non-critical block before the boot block is written", 20017, false,
         {"new.rom", "/B", "/K1"}},
        {"/P /K2 checks the chosen non-critical block before the main block is written", 4, false,
         {"new.rom", "/P", "/K2"}},
        {"/HOLE: waits for the write-once check of /L1's hole", 24, false,
         {"hole.bin", "/HOLE:05CA02020FC111DC901100173153EBA8", "/L1"}},
        {"/HOLE: with /L1 on a hole whose GUID the system holds twice keeps the other copy", 1169, false,
         {"hole.bin", "/HOLE:05CA02000FC111DC901100173153EBA8", "/L1"}},
    };
    return kRows;
}

struct RunSpec {
    uint32_t seed = 0;
    int width = 64;
    bool secure = false;
    bool me = false;     // the pair as single binaries (pairgen::MakePair's meArea)
    std::vector<std::string> words;
    std::string fault;   // the machine's flash fault script, if any
    std::vector<std::string> sets;   // more settings of the machine ("KEY=VALUE")
};

std::string Hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// The blocks outside the ME area whose bytes differ between the pair's two
// sides, of those the command line may change where it may change one: a
// run most likely writes one of them.
std::vector<uint32_t> DifferingBlocks(const pairgen::Pair& p, const RunSpec& r) {
    const Bytes& sys = p.system.bytes;
    const Bytes& img = p.image.bytes;
    std::vector<std::string> words = r.words;
    for (std::string& w : words) {
        if (w == kFirstHole) w = propcheck::FirstHoleWord(p);
    }
    propcheck::Options o = propcheck::FromWords(words, r.secure);
    o.twoByTwo = std::find(r.sets.begin(), r.sets.end(), kTwoByTwo) != r.sets.end();
    std::vector<uint32_t> named = propcheck::NamedBlocks(p, o), differing, written;
    for (const pairgen::Block& b : p.blocks) {
        if (b.start < p.meEnd || std::equal(sys.begin() + b.start, sys.begin() + b.start + b.size, img.begin() + b.start))
            continue;
        differing.push_back(b.start);
        if (std::find(named.begin(), named.end(), b.start) != named.end()) written.push_back(b.start);
    }
    return written.empty() ? differing : written;
}

uint32_t Pick(const std::vector<uint32_t>& from, pairgen::Rng& rng) {
    return from.empty() ? 0 : from[rng.Below(static_cast<uint32_t>(from.size()))];
}

// A fault of the flash at a block whose bytes differ between the pair's two
// sides, at a byte drawn from the block: an erase or a write refused or
// corrupted for good, or as many times as outlast a run's tries of a block
// but not its put-back.
std::string FaultFor(const pairgen::Pair& p, const RunSpec& r, pairgen::Rng& rng) {
    uint32_t size = p.blockSize != 0 ? p.blockSize : 0x10000;
    uint32_t block = Pick(DifferingBlocks(p, r), rng);
    char rule[64];
    uint32_t at = block + rng.Below(size);
    switch (rng.Below(5)) {
    case 0: snprintf(rule, sizeof(rule), "erase@0x%x:1", at); break;
    case 1: snprintf(rule, sizeof(rule), "erase@0x%x#1-%u:1", at, 10 + rng.Below(3)); break;
    case 2: snprintf(rule, sizeof(rule), "write@0x%x:corrupt", at); break;
    case 3: snprintf(rule, sizeof(rule), "write@0x%x#1-%u:corrupt", at, 6 + rng.Below(8)); break;
    default: snprintf(rule, sizeof(rule), "write@0x%x#1-%u:1", at, 10 + rng.Below(3)); break;
    }
    return rule;
}

// A read of a block that a run most likely changes, refused once, refused
// for good (from the first or the second read on) or lying once: before
// the block's first change where the run holds no copy of it (2+2 mode,
// bytes merged into the copy), else the whole-flash read, a verify or the
// put-back's.
std::string ReadFaultFor(const pairgen::Pair& p, const RunSpec& r, pairgen::Rng& rng) {
    uint32_t size = p.blockSize != 0 ? p.blockSize : 0x10000;
    uint32_t at = Pick(DifferingBlocks(p, r), rng) + rng.Below(size);
    switch (rng.Below(3)) {
    case 0: return "read@" + Hex(at) + "#" + std::to_string(1 + rng.Below(3)) + ":1";
    case 1: return "read@" + Hex(at) + "#" + std::to_string(1 + rng.Below(2)) + "+:1";
    default: return "read@" + Hex(at) + "#" + std::to_string(1 + rng.Below(3)) + ":corrupt";
    }
}

// The ME read back (the only read of an area hidden from block reads)
// refused once, unanswered once, refused for good or lying once.
std::string MeReadFaultFor(pairgen::Rng& rng) {
    std::string when = std::to_string(1 + rng.Below(4));
    switch (rng.Below(4)) {
    case 0: return "0x55/8#" + when + ":0";
    case 1: return "0x55/8#" + when + ":none";
    case 2: return "0x55/8#" + when + "+:0";
    default: return "0x55/8#" + when + ":corrupt";
    }
}

// An ME piece's erase and write refused as many times as outlast the
// piece's tries, or for good (a setting into `sets`); or a stretch of ME
// writes corrupted (a rule into `zokt`).
void MeChangeFaultFor(const pairgen::Pair& p, pairgen::Rng& rng, std::vector<std::string>& sets, std::string& zokt) {
    uint32_t piece = std::max(rng.Below((p.meEnd + 0xFFFF) / 0x10000) * 0x10000, pairgen::kMeFrom);
    uint32_t first = 1 + rng.Below(40);
    switch (rng.Below(3)) {
    case 0: sets.push_back("me_refuse=" + Hex(piece) + ":" + std::to_string(10 + rng.Below(3))); break;
    case 1: sets.push_back("me_protect=" + Hex(piece) + ":0x1000"); break;
    default:
        zokt += std::string(zokt.empty() ? "" : ";") + "0x55/7#" + std::to_string(first) + "-" +
                std::to_string(first + 5 + rng.Below(8)) + ":corrupt";
        break;
    }
}

// The machine of a run on failing flash, beside its fault: a plain one, one
// whose flash is a single binary (its ME area seen by block reads or hidden
// from them, half the runs with "/ME"), or one in 2+2 mode (no copy of the
// whole flash, the command lines it takes; a single binary in half of
// them). The flash fault of
// FaultFor, or a read fault (ReadFaultFor, MeReadFaultFor) with or without
// one; on a single binary with "/ME", the fault may lie in the ME area
// instead.
void MachineFor(RunSpec& r, uint32_t run, const std::vector<std::string>& line) {
    pairgen::Rng kind(r.seed * 0x2545F4914F6CDD1Dull + run + 0x77);
    uint32_t k = kind.Below(10);
    bool twoByTwo = k >= 8;
    r.me = (k >= 4 && k < 8) || (twoByTwo && kind.Percent(50));
    bool hidden = r.me && (k >= 6 || kind.Percent(50));
    pairgen::Pair p = pairgen::MakePair(r.seed, r.me);
    std::vector<std::vector<std::string>> twoByTwoLines = TwoByTwoLines(p.oaBlock);
    if (twoByTwo) r.words = twoByTwoLines[kind.Below(static_cast<uint32_t>(twoByTwoLines.size()))];
    else if (r.me && kind.Percent(50)) r.words = MeLines()[kind.Below(static_cast<uint32_t>(MeLines().size()))];
    else r.words = line;
    if (twoByTwo) r.sets.push_back(kTwoByTwo);
    if (hidden) r.sets.push_back("read_hidden=" + Hex(pairgen::kMeFrom) + ":" + Hex(p.meEnd - pairgen::kMeFrom));
    if (r.me && r.secure && kind.Percent(50)) r.sets.push_back("me_in_session=1");
    bool meLine = propcheck::FromWords(r.words, r.secure).ME;
    std::string zokt, flash;
    bool readFault = kind.Percent(k < 4 ? 25 : 60);
    if (readFault) {
        if (hidden && kind.Percent(50)) zokt = MeReadFaultFor(kind);
        else flash = ReadFaultFor(p, r, kind);
    }
    if (!readFault || kind.Percent(60)) {
        if (meLine && kind.Percent(50)) MeChangeFaultFor(p, kind, r.sets, zokt);
        else flash += std::string(flash.empty() ? "" : ";") + FaultFor(p, r, kind);
    }
    r.fault = flash;
    if (!zokt.empty()) r.sets.push_back("zokt_faults=" + zokt);
}

// The runs of one seed: `perSeed` distinct command lines (all when 0),
// secure flash on in about a third, the 32-bit build in `w32` percent; with
// `faults`, each on a machine of its own with a fault (MachineFor).
std::vector<RunSpec> RunsOfSeed(uint32_t seed, uint32_t perSeed, uint32_t w32, bool faults) {
    const auto& lines = CommandLines();
    uint32_t n = static_cast<uint32_t>(lines.size());
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    pairgen::Rng rng(seed ^ 0x5EC0DE5EEDull);
    for (uint32_t i = n - 1; i > 0; --i) std::swap(order[i], order[rng.Below(i + 1)]);
    if (perSeed == 0 || perSeed > n) perSeed = n;
    std::vector<RunSpec> runs;
    for (uint32_t i = 0; i < perSeed; ++i) {
        RunSpec r;
        r.seed = seed;
        r.words = lines[order[i]];
        r.secure = rng.Percent(30);
        r.width = rng.Percent(w32) ? 32 : 64;
        if (faults) MachineFor(r, i, lines[order[i]]);
        runs.push_back(r);
    }
    return runs;
}

// The run with the hole-file line's word for the pair's first hole.
RunSpec Resolved(const pairgen::Pair& p, RunSpec r) {
    for (std::string& w : r.words) {
        if (w == kFirstHole) w = propcheck::FirstHoleWord(p);
    }
    return r;
}

std::string Repro(const std::string& self, const RunSpec& r) {
    std::string s = self + " --seed " + std::to_string(r.seed);
    if (r.width == 32) s += " --width 32";
    if (r.secure) s += " --secure";
    if (r.me) s += " --me";
    if (!r.fault.empty()) s += " --fault '" + r.fault + "'";
    for (const std::string& set : r.sets) s += " --set '" + set + "'";
    for (const std::string& w : r.words) s += " " + w;
    return s;
}

// Failure classes held back while their mends are on the way: each entry
// names the open issue item, the class (any when null) and the runs it
// covers. Held failures are still printed; they do not fail the run. An
// entry goes when its mend lands.
struct Held {
    const char* item;
    const char* klass;
    bool (*covers)(const pairgen::Pair&, const RunSpec&);
};

bool Has(const std::vector<std::string>& sets, const char* prefix) {
    for (const std::string& set : sets)
        if (set.compare(0, strlen(prefix), prefix) == 0) return true;
    return false;
}

// A machine whose ME area block reads do not see.
bool HidesMeArea(const pairgen::Pair&, const RunSpec& r) { return Has(r.sets, "read_hidden="); }
bool Any(const pairgen::Pair&, const RunSpec&) { return true; }
// A flash read that lies once.
bool ReadLies(const pairgen::Pair&, const RunSpec& r) {
    for (size_t at = 0; at < r.fault.size();) {
        size_t end = std::min(r.fault.find(';', at), r.fault.size());
        std::string rule = r.fault.substr(at, end - at);
        if (rule.compare(0, 5, "read@") == 0 && rule.size() >= 8 && rule.compare(rule.size() - 8, 8, ":corrupt") == 0) return true;
        at = end + 1;
    }
    return false;
}

const std::vector<Held> kHeldBack = {
};

// The held-back entry that covers a failure, or null.
const Held* HeldBack(const pairgen::Pair& p, const RunSpec& r, const propcheck::Verdict& v) {
    if (v.Holds()) return nullptr;
    for (const Held& h : kHeldBack) {
        if ((h.klass == nullptr || v.klass == h.klass) && h.covers(p, r)) return &h;
    }
    return nullptr;
}

std::string MakeDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/yoz-prop-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return "";
    return buf.data();
}

Bytes ReadBytes(const std::string& path) {
    std::string s = e2e::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// Program output with each progress line shown as it ends.
std::string Tidy(const std::string& out) {
    std::string tidy, line;
    for (char c : out) {
        if (c == '\r') {
            line.clear();
        } else if (c == '\n') {
            tidy += line + "\n";
            line.clear();
        } else {
            line += c;
        }
    }
    return tidy + line;
}

struct Result {
    propcheck::Verdict verdict;
    int status = -1;
    bool changed = false;   // the flash differs after the run
    bool putBack = false;   // the run's put-back ran
    bool saved = false;     // ... and saved the flash to a file
    bool refused = false;   // a change was refused: its old bytes could not be read
};

// A machine at `dir` whose flash holds `flash`, laid out as the pair's,
// with the run's secure flash and ME information; with `faulty`, its flash
// fault and its other settings too. yozemu's complaint, or "".
std::string MakeMachine(const std::string& dir, const Bytes& flash, const pairgen::Pair& p, const RunSpec& r, bool faulty) {
    romimg::WriteBytes(dir + ".img", flash);
    std::vector<std::string> sets{"flash_nor=1"};
    if (r.secure) sets.push_back("secure_flash=1");
    // A single binary: the ME information names its ME area and the BIOS behind.
    if (p.meEnd != 0) {
        sets.insert(sets.end(), {"me_runtime_base=" + Hex(pairgen::kMeFrom), "me_runtime_length=" + Hex(p.meEnd - pairgen::kMeFrom),
                                 "me_bios_base=" + Hex(p.meEnd), "me_bios_length=" + Hex(p.system.size() - p.meEnd)});
    }
    if (faulty && !r.fault.empty()) sets.push_back("flash_faults=" + r.fault);
    if (faulty) sets.insert(sets.end(), r.sets.begin(), r.sets.end());
    std::vector<std::string> init{"init", dir, "--flash", dir + ".img", "--blocks", p.BlockText()};
    for (const std::string& set : sets) {
        init.push_back("--set");
        init.push_back(set);
    }
    e2e::RunResult made = e2e::RunTool(init);
    return made.status == 0 ? "" : "yozemu init: " + made.err;
}

// One run on a fresh machine, removed afterwards unless `keep`.
Result RunOne(const pairgen::Pair& p, const RunSpec& r, bool keep, bool verbose) {
    Result res;
    std::string base = MakeDir();
    if (base.empty()) {
        res.verdict = propcheck::Verdict{"harness", "no temporary directory"};
        return res;
    }
    e2e::Machine m;
    m.dir = base + "/m";
    std::string made = MakeMachine(m.dir, p.system.bytes, p, r, true);
    if (!made.empty()) {
        res.verdict = propcheck::Verdict{"harness", made};
    } else {
        Bytes file = r.secure ? romimg::SignedCapsule(p.image.bytes, (p.seed & 1) != 0 ? 0x400 : 0x40) : p.image.bytes;
        romimg::WriteBytes(m.File("new.rom"), file);
        romimg::WriteBytes(m.File("key.bin"), propcheck::KeyFile());
        // Signed under secure flash, as the image is.
        romimg::WriteBytes(m.File("hole.bin"), r.secure ? romimg::SignedCapsule(propcheck::HoleFile(), 0x40) : propcheck::HoleFile());
        e2e::RunResult run = e2e::RunProgram(r.width, m, r.words);
        propcheck::Outcome o;
        o.status = run.status;
        o.signal = run.signal;
        o.out = run.out;
        o.flash = ReadBytes(m.File("flash.bin"));
        std::string saved = e2e::SavedFlashPath(run.out);
        if (!saved.empty()) o.saved = ReadBytes(saved);
        propcheck::Options options = propcheck::FromWords(r.words, r.secure);
        options.faulted = !r.fault.empty() || !r.sets.empty();
        options.twoByTwo = std::find(r.sets.begin(), r.sets.end(), kTwoByTwo) != r.sets.end();
        // "/D" on a machine of that flash without the faults and without
        // 2+2 mode (which takes no "/D").
        e2e::Machine checker;
        checker.dir = base + "/d";
        if (propcheck::NeedsVerify(p, options, o) && MakeMachine(checker.dir, o.flash, p, r, false).empty()) {
            romimg::WriteBytes(checker.File("check.rom"), o.flash);
            e2e::RunResult v = e2e::RunProgram(r.width, checker, {"check.rom", "/D"});
            o.verified = true;
            o.verifyStatus = v.status;
            o.verifyOut = v.out;
            o.flashAfterVerify = ReadBytes(checker.File("flash.bin"));
        }
        res.status = o.status;
        res.changed = o.flash != p.system.bytes;
        res.putBack = run.out.find(" Restoring flash ") != std::string::npos;
        res.saved = !saved.empty();
        res.refused = run.out.find(" could not be read before its change") != std::string::npos;
        res.verdict = propcheck::Check(p, options, o);
        if (verbose) {
            printf("%s", p.Describe().c_str());
            printf("--- output (status %d)\n%s", run.status, Tidy(run.out).c_str());
            if (!run.err.empty()) printf("--- standard error\n%s", run.err.c_str());
            if (o.verified) printf("--- \"/D\" on the flash (status %d)\n%s", o.verifyStatus, Tidy(o.verifyOut).c_str());
        }
    }
    if (keep) {
        printf("machine kept: %s\n", m.dir.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    return res;
}

// A run's record between a worker and the parent: status, what it did
// ("c" changed the flash, "p" put back, "s" saved a file, "r" refused a
// change), class, held-back item, reproducer and detail, tab-separated on
// one line.
std::string Record(const std::string& self, const pairgen::Pair& p, const RunSpec& r, const Result& res, bool hold) {
    std::string detail = res.verdict.detail;
    for (char& c : detail) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    const Held* held = hold ? HeldBack(p, r, res.verdict) : nullptr;
    std::string did = std::string(res.changed ? "c" : "") + (res.putBack ? "p" : "") + (res.saved ? "s" : "") +
                      (res.refused ? "r" : "");
    return std::to_string(res.status) + "\t" + (did.empty() ? "-" : did) + "\t" +
           (res.verdict.Holds() ? "-" : res.verdict.klass) + "\t" + (held != nullptr ? held->item : "-") + "\t" +
           Repro(self, r) + "\t" + detail + "\n";
}

struct Tally {
    uint32_t runs = 0, succeeded = 0, changed = 0, putBack = 0, saved = 0, refused = 0, failed = 0, held = 0;
    std::map<std::string, uint32_t> classes, heldItems;
};

void Take(Tally& t, const std::string& line, bool quietHeld, bool all) {
    std::vector<std::string> f;
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        size_t tab = line.find('\t', at);
        f.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    f.push_back(line.substr(at));
    ++t.runs;
    t.succeeded += f[0] == "0";
    t.changed += f[1].find('c') != std::string::npos;
    t.putBack += f[1].find('p') != std::string::npos;
    t.saved += f[1].find('s') != std::string::npos;
    t.refused += f[1].find('r') != std::string::npos;
    if (all && f[2] == "-") printf("%s    # holds: status %s, did %s\n", f[4].c_str(), f[0].c_str(), f[1].c_str());
    if (f[2] == "-") return;
    if (f[3] != "-") {
        ++t.held;
        ++t.heldItems[f[3]];
        if (!quietHeld) printf("%s    # held back: %s: %s\n", f[4].c_str(), f[2].c_str(), f[5].c_str());
    } else {
        ++t.failed;
        ++t.classes[f[2]];
        printf("%s    # %s: %s\n", f[4].c_str(), f[2].c_str(), f[5].c_str());
    }
    fflush(stdout);
}

// Runs the seeds [first, first + count) in `jobs` worker processes; only the
// runs whose index is `slice` modulo `slices` are run.
int RunMany(const std::string& self, uint32_t first, uint32_t count, uint32_t perSeed, uint32_t w32, uint32_t jobs,
            uint32_t slice, uint32_t slices, bool hold, bool quietHeld, bool faults, bool all = false) {
    auto started = std::chrono::steady_clock::now();
    std::vector<RunSpec> runs;
    for (uint32_t s = first; s < first + count; ++s) {
        for (const RunSpec& r : RunsOfSeed(s, perSeed, w32, faults)) runs.push_back(r);
    }
    std::vector<RunSpec> mine;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i % slices == slice) mine.push_back(runs[i]);
    }
    if (jobs < 1) jobs = 1;
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (uint32_t j = 0; j < jobs; ++j) {
        int fd[2];
        if (pipe(fd) != 0) return 2;
        pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            uint32_t last = 0xFFFFFFFF;
            bool lastMe = false;
            pairgen::Pair pair;
            for (size_t i = j; i < mine.size(); i += jobs) {
                if (mine[i].seed != last || mine[i].me != lastMe) {
                    pair = pairgen::MakePair(mine[i].seed, mine[i].me);
                    last = mine[i].seed;
                    lastMe = mine[i].me;
                }
                RunSpec r = Resolved(pair, mine[i]);
                std::string rec = Record(self, pair, r, RunOne(pair, r, false, false), hold);
                if (write(fd[1], rec.data(), rec.size()) != static_cast<ssize_t>(rec.size())) _exit(2);
            }
            _exit(0);
        }
        close(fd[1]);
        fds.push_back(fd[0]);
        pids.push_back(pid);
    }
    Tally t;
    std::vector<std::string> pending(fds.size());
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<size_t> which;
        for (size_t j = 0; j < fds.size(); ++j) {
            if (fds[j] < 0) continue;
            polled.push_back(pollfd{fds[j], POLLIN, 0});
            which.push_back(j);
        }
        if (polled.empty() || poll(polled.data(), polled.size(), -1) < 0) break;
        for (size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0) continue;
            size_t j = which[k];
            char buf[4096];
            ssize_t got = read(fds[j], buf, sizeof(buf));
            if (got <= 0) {
                close(fds[j]);
                fds[j] = -1;
                continue;
            }
            pending[j].append(buf, static_cast<size_t>(got));
            size_t nl;
            while ((nl = pending[j].find('\n')) != std::string::npos) {
                Take(t, pending[j].substr(0, nl), quietHeld, all);
                pending[j].erase(0, nl + 1);
            }
        }
    }
    int bad = 0;
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) bad = 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("%u runs (%u exit 0, %u changed the flash; %u put back, %u saved a file, %u refused a change), %u failing, "
           "%u held back, %.1f s\n",
           t.runs, t.succeeded, t.changed, t.putBack, t.saved, t.refused, t.failed, t.held, seconds);
    for (const auto& c : t.classes) printf("  %u x %s\n", c.second, c.first.c_str());
    for (const auto& c : t.heldItems) printf("  %u held back: %s\n", c.second, c.first.c_str());
    if (t.runs != mine.size()) {
        printf("only %u of %zu runs reported\n", t.runs, mine.size());
        bad = 1;
    }
    return bad != 0 ? 2 : t.failed != 0 ? 1 : 0;
}

// The fault rows on both widths; the closing line counts them.
int RunRows(const std::string& self) {
    uint32_t passed = 0, failed = 0;
    for (const FaultRow& row : FaultRows()) {
        pairgen::Pair pair = pairgen::MakePair(row.seed);
        for (int width : {64, 32}) {
            RunSpec r;
            r.seed = row.seed;
            r.width = width;
            r.secure = row.secure;
            r.words = row.words;
            Result res = RunOne(pair, r, false, false);
            if (res.verdict.Holds()) {
                ++passed;
                continue;
            }
            ++failed;
            printf("FAILED %s (%d-bit)\n%s    # %s: %s\n", row.name, width, Repro(self, r).c_str(),
                   res.verdict.klass.c_str(), res.verdict.detail.c_str());
        }
    }
    printf("%u passed, %u failed\n", passed, failed);
    return failed != 0 ? 1 : 0;
}

uint32_t Number(const char* s) { return static_cast<uint32_t>(strtoul(s, nullptr, 0)); }

int Usage() {
    fprintf(stderr,
            "usage: yoz_prop --ci [--slice K/N] | --ci-faults [--slice K/N] | --rows\n"
            "       yoz_prop --seeds N [--first S] [--per-seed K] [--jobs J] [--w32 PERCENT] [--faults] [--no-hold]\n"
            "                [--quiet-held] [--all]\n"
            "       yoz_prop --seed S [--width 32] [--secure] [--me] [--fault RULES] [--set KEY=VALUE]... [--keep] WORD...\n"
            "       yoz_prop --describe S\n");
    return 2;
}

}  // namespace

// The CI set: seeds 1 to 50, four command lines each, one run in eight on the 32-bit build.
static const uint32_t kCiFirst = 1, kCiSeeds = 50, kCiPerSeed = 4, kCiW32 = 12;
// The CI set on failing flash: seeds 101 to 180, four command lines each, half the runs on the 32-bit build.
static const uint32_t kCiFaultFirst = 101, kCiFaultSeeds = 80, kCiFaultPerSeed = 4, kCiFaultW32 = 50;

int main(int argc, char** argv) {
    std::string self = argv[0];
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    uint32_t first = 1, count = 0, perSeed = 4, jobs = 1, w32 = 0, slice = 0, slices = 1, seed = 0;
    int width = 64;
    bool ci = false, ciFaults = false, rows = false, single = false, secure = false, keep = false, hold = true,
         quietHeld = false, faults = false, all = false;
    bool me = false;
    std::string fault;
    std::vector<std::string> words, sets;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& o = a[i];
        bool more = i + 1 < a.size();
        if (o == "--ci") {
            ci = true;
        } else if (o == "--ci-faults") {
            ciFaults = true;
        } else if (o == "--faults") {
            faults = true;
        } else if (o == "--fault" && more) {
            fault = a[++i];
        } else if (o == "--set" && more) {
            sets.push_back(a[++i]);
        } else if (o == "--me") {
            me = true;
        } else if (o == "--rows") {
            rows = true;
        } else if (o == "--slice" && more) {
            const std::string& v = a[++i];
            size_t slash = v.find('/');
            if (slash == std::string::npos) return Usage();
            slice = Number(v.substr(0, slash).c_str());
            slices = Number(v.substr(slash + 1).c_str());
            if (slices == 0 || slice >= slices) return Usage();
        } else if (o == "--seeds" && more) {
            count = Number(a[++i].c_str());
        } else if (o == "--first" && more) {
            first = Number(a[++i].c_str());
        } else if (o == "--per-seed" && more) {
            perSeed = Number(a[++i].c_str());
        } else if (o == "--jobs" && more) {
            jobs = Number(a[++i].c_str());
        } else if (o == "--w32" && more) {
            w32 = Number(a[++i].c_str());
        } else if (o == "--seed" && more) {
            single = true;
            seed = Number(a[++i].c_str());
        } else if (o == "--width" && more) {
            width = static_cast<int>(Number(a[++i].c_str()));
        } else if (o == "--secure") {
            secure = true;
        } else if (o == "--keep") {
            keep = true;
        } else if (o == "--no-hold") {
            hold = false;
        } else if (o == "--quiet-held") {
            quietHeld = true;
        } else if (o == "--all") {
            all = true;
        } else if (o == "--describe" && more) {
            printf("%s", pairgen::MakePair(Number(a[++i].c_str())).Describe().c_str());
            return 0;
        } else if (o.compare(0, 2, "--") == 0) {
            return Usage();
        } else {
            words.push_back(o);
        }
    }
    if (rows) return RunRows(self);
    if (ci) return RunMany(self, kCiFirst, kCiSeeds, kCiPerSeed, kCiW32, 1, slice, slices, hold, quietHeld, false);
    if (ciFaults)
        return RunMany(self, kCiFaultFirst, kCiFaultSeeds, kCiFaultPerSeed, kCiFaultW32, 1, slice, slices, hold,
                       quietHeld, true);
    if (single) {
        if (words.empty()) return Usage();
        RunSpec r;
        r.seed = seed;
        r.width = width == 32 ? 32 : 64;
        r.secure = secure;
        r.fault = fault;
        r.me = me;
        r.sets = sets;
        pairgen::Pair pair = pairgen::MakePair(seed, me);
        r.words = words;
        r = Resolved(pair, r);
        Result res = RunOne(pair, r, keep, true);
        if (res.verdict.Holds()) {
            printf("the property holds\n");
            return 0;
        }
        printf("%s    # %s: %s\n", Repro(self, r).c_str(), res.verdict.klass.c_str(), res.verdict.detail.c_str());
        const Held* held = HeldBack(pair, r, res.verdict);
        if (held != nullptr) printf("held back in CI: %s\n", held->item);
        return 1;
    }
    if (count == 0) return Usage();
    return RunMany(self, first, count, perSeed, w32, jobs, 0, 1, hold, quietHeld, faults, all);
}
