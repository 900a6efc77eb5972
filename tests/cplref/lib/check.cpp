#include "check.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "exact.h"
#include "reference.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"
#include "waveform/rawfile.h"

namespace cplref {

namespace fs = std::filesystem;

namespace {

// The largest ladder the table solves: (2 N + 1) n states.
constexpr int kLadderStates = 1100;

std::string EndName(const Line& k, int e) {
    return std::string(e < k.n ? "V(n" : "V(f") + std::to_string(e % k.n + 1) + ")";
}

std::string Fixed(double v, const char* format = "%.3g") {
    if (std::isnan(v)) return "-";
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The last lines of a run's log that tell of an error.
std::string ErrorLines(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("rror") != std::string::npos || line.find("too small") != std::string::npos)
            out += (out.empty() ? "" : " / ") + line;
    return out.substr(0, 300);
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first time after `from` at which the waveform crosses `level` going away from `start`,
// linear between its points; NaN when it does not.
double Crossing(const std::vector<double>& t, const std::vector<double>& y, double start,
                double level, double from = 0.0) {
    const double sign = level >= start ? 1.0 : -1.0;
    for (size_t i = 1; i < t.size(); i++) {
        if (t[i] < from) continue;
        const double a = sign * (y[i - 1] - level), b = sign * (y[i] - level);
        if (a < 0.0 && b >= 0.0) return t[i - 1] + (t[i] - t[i - 1]) * (-a) / (b - a);
    }
    return NAN;
}

struct References {
    std::vector<double> dcStart, dcOp, dcEnd;
    LadderWave ladder;
    std::vector<double> peak;  // per end: the ladder's largest magnitude
    double swing = 0.0, drive = 0.0, tauMin = 0.0, tauMax = 0.0;
    double settled = NAN;  // a ladder of 8 sections off its DC at the run's end, of the drive
    // The first wavefront of the far end of conductor 1: the level and the ladder's time.
    double frontLevel = NAN, frontStart = NAN, frontTime = NAN;
    double frontChange = NAN;  // the front's time from the ladder of half the sections, of tauMin
    // Where the ladder did not converge and the exact line stands for it: that ladder's
    // sections and its last change, of its swing.
    bool byExact = false;
    int ladderSections = 0;
    double ladderChange = NAN;
};

// The first time the ladder's end crosses `level` going away from `start`: on the grid, then
// refined by bisection on the ladder's cubic between the grid points.
double FrontTime(const LadderWave& w, int end, double start, double level) {
    std::vector<double> y;
    for (const auto& v : w.y) y.push_back(v[size_t(end)]);
    const double t = Crossing(w.t, y, start, level);
    if (std::isnan(t)) return t;
    const size_t j = size_t(std::upper_bound(w.t.begin(), w.t.end(), t) - w.t.begin());
    double a = w.t[j - 1], b = w.t[std::min(j, w.t.size() - 1)];
    const double sign = level >= start ? 1.0 : -1.0;
    for (int it = 0; it < 60; it++) {
        const double mid = 0.5 * (a + b);
        (sign * (w.At(end, mid) - level) >= 0.0 ? b : a) = mid;
    }
    return 0.5 * (a + b);
}

// The exact line in place of a ladder that did not converge: over 20 slow delays after the
// sources' last corner within the run (within the ladder's span), where the waves that
// matter pass; the late tail after it is the ladder of 8 sections' over the whole run, for
// the peaks, and the exact DC's, for the level. Its grid resolves the finest span between
// corners by 100 intervals: within 6.3e-4 of the swing of the finer default on the reported
// decks, at a quarter of its cost.
constexpr double kFallbackResolution = 100.0;

double FallbackSpan(const Line& k, double horizon) {
    double last = 0.0;
    for (double c : k.Corners())
        if (c < k.stop) last = c;
    return std::min(horizon, last + 20.0 * k.Delays().second);
}

References Form(const Line& k) {
    References r;
    r.dcStart = DcSolution(k, 0.0);
    r.dcOp = DcSolution(k, OpTime(k));
    r.dcEnd = DcSolution(k, k.stop);
    r.drive = k.Drive();
    std::tie(r.tauMin, r.tauMax) = k.Delays();
    r.ladder = k.exact > 0.0 ? ExactWave(k, k.exact)
                             : ConvergedLadder(k, LadderHorizon(k), 3e-3, kLadderStates);
    if (k.exact <= 0.0 && !r.ladder.converged) {
        // A ladder that does not converge within its size is no reference: the exact line
        // stands for it, and the row says so (its sections and last change stay in the row).
        r.byExact = true;
        r.ladderSections = r.ladder.sections;
        r.ladderChange = r.ladder.change / r.ladder.Swing(k);
        r.ladder = ExactWave(k, FallbackSpan(k, r.ladder.horizon), kFallbackResolution);
    }
    r.swing = r.ladder.Swing(k);
    // A ladder of 8 sections over the whole run: whether the line settles within it, and its
    // peaks after the converged ladder's span (a diffusive line creeps to its DC for longer).
    const LadderWave whole = SolveLadder(k, 8, k.stop);
    {
        const std::vector<double> dc = LadderDc(k, 8, k.stop);
        double off = 0.0;
        for (size_t e = 0; e < dc.size(); e++) off = std::max(off, std::fabs(whole.y.back()[e] - dc[e]));
        r.settled = off / r.drive;
    }
    // On a line compared point by point, the far end of conductor 1: its largest move from its
    // start within two slow delays after the drive's first edge; a move below 5 % of the swing
    // has no front to time.
    const int far1 = k.n;
    const double until = OpTime(k) + 2.0 * r.tauMax;
    const double y0 = r.ladder.y.front()[size_t(far1)];
    double move = 0.0;
    std::vector<double> y;
    for (size_t p = 0; p < r.ladder.t.size(); p++) {
        y.push_back(r.ladder.y[p][size_t(far1)]);
        if (r.ladder.t[p] <= until && std::fabs(y.back() - y0) > std::fabs(move)) move = y.back() - y0;
    }
    if (k.ladder && std::fabs(move) >= 0.05 * r.swing) {
        r.frontStart = y0;
        r.frontLevel = y0 + 0.5 * move;
        r.frontTime = FrontTime(r.ladder, far1, y0, r.frontLevel);
        // A crossing on a plateau (where a slower mode's arrival set the level above the
        // first front's) times no front: where moving it by the front's bound moves the
        // waveform by less than a thousandth of the swing, it is not timed, and the
        // point-by-point check, thirty times coarser there, is the one that holds the line.
        const double shift = Bounds().front * r.tauMin;
        if (!std::isnan(r.frontTime) &&
            !(0.5 * std::fabs(r.ladder.At(far1, r.frontTime + shift) - r.ladder.At(far1, r.frontTime - shift)) >=
              1e-3 * r.swing))
            r.frontTime = r.frontLevel = NAN;
        // The front's own convergence: its time in the ladder of half the sections. On a line
        // compared point by point the sections are doubled further until it moved by at most
        // a quarter of the front's bound (its first move's time converges more slowly than
        // the waveform's largest change), as far as the ladder's size allows.
        while (!std::isnan(r.frontTime)) {
            if (r.ladder.coarser)
                r.frontChange = std::fabs(FrontTime(*r.ladder.coarser, far1, y0, r.frontLevel) - r.frontTime) / r.tauMin;
            const int finer = 2 * r.ladder.sections;
            if (!(r.frontChange > 0.25 * Bounds().front) || (2 * finer + 1) * k.n > kLadderStates)
                break;
            LadderWave w = SolveLadder(k, finer, r.ladder.horizon);
            w.change = LargestChange(w, r.ladder);
            w.converged = r.ladder.converged;
            r.ladder.coarser.reset();
            w.coarser = std::make_shared<const LadderWave>(std::move(r.ladder));
            r.ladder = std::move(w);
            r.frontTime = FrontTime(r.ladder, far1, y0, r.frontLevel);
        }
    }
    const int ends = 2 * k.n;
    r.peak.assign(size_t(ends), 0.0);
    for (const auto& y : r.ladder.y)
        for (int e = 0; e < ends; e++) r.peak[size_t(e)] = std::max(r.peak[size_t(e)], std::fabs(y[size_t(e)]));
    for (size_t p = 0; p < whole.t.size(); p++)
        if (whole.t[p] > r.ladder.horizon)
            for (int e = 0; e < ends; e++)
                r.peak[size_t(e)] = std::max(r.peak[size_t(e)], std::fabs(whole.y[p][size_t(e)]));
    return r;
}

// The figures of one build from its raw files.
void Figures(const Line& k, const References& ref, const std::string& opRaw,
             const std::string& tranRaw, BuildResult* out) {
    const int ends = 2 * k.n;
    RawFile op;
    if (out->opStatus == 0) {
        if (!op.Open(opRaw)) {
            out->message += "op raw: " + op.Error() + "; ";
        } else {
            double worst = 0.0;
            for (int e = 0; e < ends; e++) {
                const auto v = op.Real(EndName(k, e));
                if (!v || v->empty()) {
                    out->message += "op raw has no " + EndName(k, e) + "; ";
                    worst = INFINITY;
                    continue;
                }
                const double d = std::fabs(v->front() - ref.dcOp[size_t(e)]) / ref.drive;
                if (!(d <= worst)) worst = d, out->opAt = EndName(k, e) + " op";
            }
            out->op = worst;
        }
    }
    if (out->tranStatus != 0) return;
    RawFile tran;
    if (!tran.Open(tranRaw)) {
        out->message += "tran raw: " + tran.Error() + "; ";
        return;
    }
    const auto time = tran.Scale();
    if (!time || time->size() < 2) {
        out->message += "tran raw has no time; ";
        return;
    }
    const std::vector<double>& t = *time;
    out->points = long(t.size());
    double op0 = std::isnan(out->op) ? 0.0 : out->op, late = 0.0, peak = -INFINITY;
    double ladder = k.ladder ? 0.0 : NAN;
    for (int e = 0; e < ends; e++) {
        const auto column = tran.Real(EndName(k, e));
        if (!column || column->size() != t.size()) {
            out->message += "tran raw has no " + EndName(k, e) + "; ";
            out->late = out->peak = INFINITY;
            return;
        }
        const std::vector<double>& y = *column;
        const std::string name = EndName(k, e);
        const double first = std::fabs(y.front() - ref.dcStart[size_t(e)]) / ref.drive;
        if (!(first <= op0)) op0 = first, out->opAt = name + " at 0";
        const double last = std::fabs(y.back() - ref.dcEnd[size_t(e)]) / ref.drive;
        if (!(last <= late)) late = last, out->lateAt = name;
        double most = 0.0;
        for (double v : y) most = std::max(most, std::isfinite(v) ? std::fabs(v) : INFINITY);
        const double over = (most - ref.peak[size_t(e)]) / ref.swing;
        if (!(over <= peak)) peak = over, out->peakAt = name;
        if (k.ladder)
            for (size_t p = 0; p < t.size() && t[p] <= ref.ladder.horizon; p++) {
                const double d = std::fabs(y[p] - ref.ladder.At(e, t[p])) / ref.swing;
                if (!(d <= ladder)) ladder = d, out->ladderAt = name + " at " + Fixed(t[p]);
            }
        if (k.ladder && e == k.n && !std::isnan(ref.frontLevel)) {
            const double at = Crossing(t, y, ref.frontStart, ref.frontLevel);
            out->front = std::isnan(ref.frontTime) || std::isnan(at)
                             ? INFINITY
                             : std::fabs(at - ref.frontTime) / ref.tauMin;
        }
    }
    out->op = op0;
    out->late = late;
    out->peak = peak;
    out->ladder = ladder;
}

// Whether the run's largest step is at most a fiftieth of the sources' fastest edge.
bool Tight(const Line& k) {
    double edge = INFINITY;
    for (const auto* ends : {&k.near, &k.far})
        for (const End& e : *ends)
            for (size_t c = 1; c < e.source.corners.size(); c++) {
                const auto& [t0, v0] = e.source.corners[c - 1];
                const auto& [t1, v1] = e.source.corners[c];
                if (t1 > t0 && v1 != v0) edge = std::min(edge, t1 - t0);
            }
    return k.tmax > 0.0 && k.tmax <= edge / 50.0 * (1.0 + 1e-9);
}

// What a result says of the line it belongs to, beside its figures.
void Describe(const Line& k, LineResult& r) {
    r.name = k.name;
    r.n = k.n;
    r.length = k.length;
    r.stop = k.stop;
    r.ladderRow = k.ladder;
    r.exact = k.exact > 0.0;
    r.tight = Tight(k);
}

// One line in the calling process: its references, its runs in each build, its figures.
LineResult CheckLine(const Line& k, int builds, const fs::path& dir) {
    LineResult r;
    Describe(k, r);
    References ref;
    try {
        ref = Form(k);
    } catch (const std::exception& e) {
        r.error = std::string("reference: ") + e.what();
        return r;
    }
    r.byExact = ref.byExact;
    r.sections = ref.byExact ? ref.ladderSections : ref.ladder.sections;
    r.converged = ref.ladder.converged && !ref.byExact;
    r.ladderChange = ref.byExact ? ref.ladderChange : ref.ladder.change / ref.swing;
    r.settled = ref.settled;
    r.frontChange = ref.frontChange;
    std::ofstream(dir / "op.cir") << Deck(k, true);
    std::ofstream(dir / "tran.cir") << Deck(k, false);
    for (int b = 0; b < 2; b++) {
        if (!(builds & (1 << b))) continue;
        BuildResult& out = r.build[b];
        const std::string tag = b ? "L" : "D";
        double wall = 0.0;
        out.opStatus = RunDeckIsolated((dir / "op.cir").string(), (dir / ("op" + tag + ".raw")).string(), b == 1, 600, &wall);
        out.tranStatus = RunDeckIsolated((dir / "tran.cir").string(), (dir / ("tran" + tag + ".raw")).string(), b == 1, 1800, &wall);
        out.seconds = wall;
        for (const char* which : {"op", "tran"}) {
            const int status = std::string(which) == "op" ? out.opStatus : out.tranStatus;
            if (status != 0)
                out.message += std::string(which) + " status " + std::to_string(status) + ": " +
                               ErrorLines(ReadText(dir / (std::string(which) + tag + ".raw.log"))) + "; ";
        }
        Figures(k, ref, (dir / ("op" + tag + ".raw")).string(), (dir / ("tran" + tag + ".raw")).string(), &out);
    }
    return r;
}

// Results travel from a line's process to the table's as text, one field a line.
std::string Clean(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\t') c = ' ';
    return s;
}

void Write(const LineResult& r, const fs::path& p) {
    std::ofstream o(p);
    char buf[64];
    auto num = [&](double v) {
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    o << "error\t" << Clean(r.error) << "\nsections\t" << r.sections << "\nconverged\t" << r.converged
      << "\nchange\t" << num(r.ladderChange) << "\nsettled\t" << num(r.settled)
      << "\nfrontChange\t" << num(r.frontChange) << "\nbyExact\t" << r.byExact << "\n";
    for (int b = 0; b < 2; b++) {
        const BuildResult& x = r.build[b];
        o << b << "status\t" << x.opStatus << " " << x.tranStatus << "\n"
          << b << "message\t" << Clean(x.message) << "\n"
          << b << "figures\t" << num(x.op) << " " << num(x.late) << " " << num(x.peak) << " "
          << num(x.ladder) << " " << num(x.front) << " " << num(x.seconds) << " " << x.points << "\n"
          << b << "opAt\t" << Clean(x.opAt) << "\n" << b << "lateAt\t" << Clean(x.lateAt) << "\n"
          << b << "peakAt\t" << Clean(x.peakAt) << "\n" << b << "ladderAt\t" << Clean(x.ladderAt) << "\n";
    }
}

bool Read(const fs::path& p, LineResult* r) {
    std::ifstream in(p);
    std::map<std::string, std::string> f;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) f[line.substr(0, tab)] = line.substr(tab + 1);
    }
    if (!f.count("sections")) return false;
    auto num = [](const std::string& s) { return s == "nan" || s == "-nan" ? NAN : std::strtod(s.c_str(), nullptr); };
    r->error = f["error"];
    r->sections = std::atoi(f["sections"].c_str());
    r->converged = f["converged"] == "1";
    r->ladderChange = num(f["change"]);
    r->settled = num(f["settled"]);
    r->frontChange = num(f["frontChange"]);
    r->byExact = f["byExact"] == "1";
    for (int b = 0; b < 2; b++) {
        BuildResult& x = r->build[b];
        const std::string k = std::to_string(b);
        std::istringstream st(f[k + "status"]);
        st >> x.opStatus >> x.tranStatus;
        x.message = f[k + "message"];
        std::istringstream fig(f[k + "figures"]);
        std::string w[7];
        for (auto& s : w) fig >> s;
        x.op = num(w[0]), x.late = num(w[1]), x.peak = num(w[2]), x.ladder = num(w[3]);
        x.front = num(w[4]), x.seconds = num(w[5]), x.points = std::atol(w[6].c_str());
        x.opAt = f[k + "opAt"], x.lateAt = f[k + "lateAt"], x.peakAt = f[k + "peakAt"];
        x.ladderAt = f[k + "ladderAt"];
    }
    return true;
}

}  // namespace

namespace {
std::string program;  // the batch program that runs the double build's decks, if any
}  // namespace

void SetProgram(const std::string& path) { program = path; }

int RunDeckIsolated(const std::string& deckPath, const std::string& raw, bool extended,
                    int seconds, double* wall) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const bool external = !program.empty() && !extended;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0 && external) {
        // The program writes its raw file and log beside the deck, named after it.
        const fs::path deck(deckPath);
        if (chdir(deck.parent_path().c_str()) != 0) _exit(127);
        const int out = open("/dev/null", O_WRONLY);
        if (out >= 0) dup2(out, 1), dup2(out, 2);
        const std::string name = deck.filename().string();
        execl(program.c_str(), program.c_str(), "-b", name.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid == 0) {
        FILE* log = std::fopen((raw + ".log").c_str(), "w");
        LogFilePtr = log;
        const char* argv[] = {"corvena", "-r", raw.c_str(), deckPath.c_str()};
        const int status = extended ? SpiceMainL(4, argv) : SpiceMain(4, argv);
        if (log) std::fclose(log);
        _exit(status == 0 ? 0 : (status & 0xff) ? (status & 0xff) : 1);
    }
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (external) {
        const fs::path stem = fs::path(deckPath).replace_extension();
        std::error_code ignored;
        fs::rename(stem.string() + ".raw", raw, ignored);
        fs::rename(stem.string() + ".log", raw + ".log", ignored);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Verdict Judge(const LineResult& r, int build, const Bounds& b) {
    const BuildResult& x = r.build[build];
    auto holds = [](double v, double bound) { return std::isnan(v) || v <= bound; };
    Verdict v;
    // The operating point's figure needs its own run only (and the transient's first point
    // where that ran); the transient's figures need the transient.
    v.exit = r.error.empty() && x.opStatus == 0 && x.tranStatus == 0 && x.message.empty();
    const bool tran = r.error.empty() && x.tranStatus == 0 && x.message.empty();
    v.op = r.error.empty() && x.opStatus == 0 && !std::isnan(x.op) && x.op <= b.op;
    // The exact line needs no settling: it is exact over its span whether or not the line
    // has come to rest by the run's end.
    v.reference = r.error.empty() &&
                  (r.byExact || ((r.exact || !(r.settled > 0.1 * b.late)) && r.ladderChange <= b.converged));
    v.peak = tran && (holds(x.peak, b.peak) || !v.reference);
    // The late level needs the line to settle within its run, not the ladder to converge.
    const bool settles = r.error.empty() && !(r.settled > 0.1 * b.late);
    v.late = tran && (holds(x.late, b.late) || !settles);
    v.ladder = tran && (holds(x.ladder, r.tight ? b.tight : b.ladder) || !v.reference);
    // The front is timed where the ladder's own front moved by at most a quarter of the bound
    // in its last doubling; else the table's reference is too coarse for it.
    v.reference = v.reference && !(r.frontChange > 0.25 * b.front);
    v.front = tran && (holds(x.front, b.front) || !v.reference);
    return v;
}

void RunInProcesses(size_t count, int jobs, const std::string& work, const std::string& prefix,
                    const std::function<void(size_t, const std::string&)>& check,
                    const std::function<void(size_t, const std::string&, int)>& collect) {
    std::map<pid_t, size_t> running;
    size_t next = 0;
    jobs = std::max(1, jobs);
    auto folder = [&](size_t i) { return (fs::path(work) / (prefix + std::to_string(i))).string(); };
    while (next < count || !running.empty()) {
        while (next < count && int(running.size()) < jobs) {
            fs::create_directories(folder(next));
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                check(next, folder(next));
                _exit(0);
            }
            if (pid < 0) {
                collect(next, folder(next), -1);
                next++;
                continue;
            }
            running[pid] = next++;
        }
        int status = 0;
        const pid_t done = waitpid(-1, &status, 0);
        if (done <= 0 || !running.count(done)) continue;
        const size_t i = running[done];
        running.erase(done);
        collect(i, folder(i), status);
    }
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/linetableXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

int TableJobs() { return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u)); }

std::vector<LineResult> RunTable(const std::vector<Line>& lines, int builds, int jobs,
                                 const std::string& work) {
    std::vector<LineResult> results(lines.size());
    RunInProcesses(
        lines.size(), jobs, work, "",
        [&](size_t i, const std::string& dir) {
            Write(CheckLine(lines[i], builds, dir), fs::path(dir) / "result.txt");
        },
        [&](size_t i, const std::string& dir, int status) {
            LineResult& r = results[i];
            const Line& k = lines[i];
            if (status < 0)
                r.error = "could not start the line's checker";
            else if (!Read(fs::path(dir) / "result.txt", &r))
                r.error = "the line's checker died (status " + std::to_string(status) + ")";
            Describe(k, r);
        });
    return results;
}

std::string Report(const std::vector<LineResult>& results, int builds, const Bounds& b) {
    std::string out;
    char row[512];
    std::snprintf(row, sizeof row, "%-26s %2s %9s %4s %8s %-2s %6s %9s %9s %9s %9s %9s %8s  %s\n",
                  "line", "n", "length", "N", "change", "B", "exit", "op", "peak", "late", "ladder",
                  "front", "seconds", "worst");
    out += row;
    for (const LineResult& r : results)
        for (int bd = 0; bd < 2; bd++) {
            if (!(builds & (1 << bd))) continue;
            const BuildResult& x = r.build[bd];
            const Verdict v = Judge(r, bd, b);
            std::string worst;
            if (!v.op) worst += " op:" + x.opAt;
            if (!v.peak) worst += " peak:" + x.peakAt;
            if (!v.late) worst += " late:" + x.lateAt;
            if (!v.ladder) worst += " ladder:" + x.ladderAt;
            if (!v.reference)
                worst += r.error.empty() ? " reference: ladder change " + Fixed(r.ladderChange) +
                                               ", settled " + Fixed(r.settled) + ", front change " +
                                               Fixed(r.frontChange)
                                         : " " + r.error;
            if (r.byExact)
                worst += " by the exact line: its ladder of " + std::to_string(r.sections) +
                         " sections did not converge (change " + Fixed(r.ladderChange) + ")";
            if (!x.message.empty()) worst += " " + x.message;
            std::snprintf(row, sizeof row,
                          "%-26s %2d %9.4g %4d%s %8s %-2s %6s %9s %9s %9s %9s %9s %8s %s\n",
                          r.name.c_str(), r.n, r.length, r.sections, r.converged ? " " : "?",
                          Fixed(r.ladderChange, "%.2g").c_str(),
                          bd ? "L" : "D", v.exit ? "0" : (std::to_string(x.opStatus) + "/" + std::to_string(x.tranStatus)).c_str(),
                          Fixed(x.op).c_str(), Fixed(x.peak).c_str(), Fixed(x.late).c_str(),
                          Fixed(x.ladder).c_str(), Fixed(x.front).c_str(),
                          Fixed(x.seconds, "%.2f").c_str(), worst.c_str());
            out += row;
        }
    // The summary: per build and check, how many lines hold it and the worst that does not.
    struct Check {
        const char* name;
        bool Verdict::*holds;
        double BuildResult::*figure;
        bool ladderOnly;
    };
    const Check checks[] = {{"refs", &Verdict::reference, nullptr, false},
                            {"exit 0", &Verdict::exit, nullptr, false},
                            {"op", &Verdict::op, &BuildResult::op, false},
                            {"peak", &Verdict::peak, &BuildResult::peak, false},
                            {"late", &Verdict::late, &BuildResult::late, false},
                            {"ladder", &Verdict::ladder, &BuildResult::ladder, true},
                            {"front", &Verdict::front, &BuildResult::front, true}};
    int unconverged = 0;
    int unsettled = 0;
    int byExact = 0;
    for (const LineResult& r : results) {
        unconverged += r.error.empty() && !r.converged;
        byExact += r.byExact;
        unsettled += r.settled > 0.1 * b.late;
    }
    std::snprintf(row, sizeof row,
                  "\n%zu lines; ladders not converged within their size: %d (judged by the exact "
                  "line: %d); references not settled at the run's end: %d\n",
                  results.size(), unconverged, byExact, unsettled);
    out += row;
    for (int bd = 0; bd < 2; bd++) {
        if (!(builds & (1 << bd))) continue;
        int all = 0;
        for (const LineResult& r : results) all += Judge(r, bd, b).All();
        std::snprintf(row, sizeof row, "%s build: %d of %zu lines hold every check\n",
                      bd ? "extended" : "double", all, results.size());
        out += row;
        for (const Check& c : checks) {
            int held = 0, counted = 0;
            const LineResult* worst = nullptr;
            double worstValue = -INFINITY, worstHeld = 0.0;
            for (const LineResult& r : results) {
                if (c.ladderOnly && !r.ladderRow) continue;
                counted++;
                const Verdict v = Judge(r, bd, b);
                const double f = c.figure ? r.build[bd].*(c.figure) : NAN;
                if (v.*(c.holds)) {
                    held++;
                    if (!std::isnan(f) && v.reference) worstHeld = std::max(worstHeld, f);
                    continue;
                }
                const double key = std::isnan(f) ? INFINITY : f;
                if (!worst || key > worstValue) worst = &r, worstValue = key;
            }
            std::snprintf(row, sizeof row, "  %-7s %4d of %4d hold (worst holding %s)", c.name, held,
                          counted, Fixed(worstHeld).c_str());
            out += row;
            if (worst) {
                std::snprintf(row, sizeof row, "; worst failing: %s, %s %s", worst->name.c_str(),
                              Fixed(worstValue).c_str(),
                              c.figure == &BuildResult::op ? worst->build[bd].opAt.c_str()
                              : c.figure == &BuildResult::late ? worst->build[bd].lateAt.c_str()
                              : c.figure == &BuildResult::peak ? worst->build[bd].peakAt.c_str()
                              : c.figure == &BuildResult::ladder ? worst->build[bd].ladderAt.c_str()
                              : (worst->error + worst->build[bd].message).c_str());
                out += row;
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace cplref
