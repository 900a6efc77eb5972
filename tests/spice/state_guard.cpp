// Every test of a simulator test program leaves the process as it found it, as each run of a
// user's session must find it: the settings the session holds, the run flags, the log
// streams, the unwind target and what a run owns on the heap are read before each test and
// compared after it. A test that leaves one of them changed fails, naming it, and the value
// is put back, so that the tests after it start from the same state whatever their order.
#include "spice/precision.h"

#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#if CORVENA_GUARD_SIMULATOR
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/opsteps.h"
#include "spice/spice/runstate.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One watched value: read before a test, compared and put back after it.
class Watched {
public:
    explicit Watched(const char* name) : name_(name) {}
    virtual ~Watched() = default;
    virtual void Save() = 0;
    virtual bool Changed() const = 0;
    virtual void Restore() = 0;
    virtual std::string Now() const = 0;
    virtual std::string Before() const = 0;
    const char* Name() const { return name_; }

private:
    const char* name_;
};

template <typename T>
std::string Text(const T& v) {
    std::ostringstream s;
    if constexpr (std::is_pointer_v<T>)
        s << static_cast<const void*>(v);
    else if constexpr (sizeof(T) == 1)
        s << int(v);
    else
        s << v;
    return s.str();
}

// A plain global; compared bit for bit (a NaN setting equals itself).
template <typename T>
class Plain : public Watched {
public:
    Plain(const char* name, T* at) : Watched(name), at_(at) {}
    void Save() override { saved_ = *at_; }
    bool Changed() const override { return std::memcmp(&saved_, at_, sizeof(T)) != 0; }
    void Restore() override { *at_ = saved_; }
    std::string Now() const override { return Text(*at_); }
    std::string Before() const override { return Text(saved_); }

private:
    T* at_;
    T saved_{};
};

template <typename T>
class Atomic : public Watched {
public:
    Atomic(const char* name, std::atomic<T>* at) : Watched(name), at_(at) {}
    void Save() override { saved_ = at_->load(); }
    bool Changed() const override { return at_->load() != saved_; }
    void Restore() override { at_->store(saved_); }
    std::string Now() const override { return Text(at_->load()); }
    std::string Before() const override { return Text(saved_); }

private:
    std::atomic<T>* at_;
    T saved_{};
};

// The step's trash list: a test that leaves entries in it has them freed afterwards.
class TrashList : public Watched {
public:
    TrashList() : Watched("entries in the trash list") {}
    void Save() override { saved_ = Ntrash; }
    bool Changed() const override { return Ntrash != saved_; }
    void Restore() override {
        if (saved_ == 0) FreeTrash();
    }
    std::string Now() const override { return Text(Ntrash); }
    std::string Before() const override { return Text(saved_); }

private:
    int saved_ = 0;
};

template <typename T>
std::unique_ptr<Watched> Watch(const char* name, T* at) {
    return std::make_unique<Plain<T>>(name, at);
}
template <typename T>
std::unique_ptr<Watched> Watch(const char* name, std::atomic<T>* at) {
    return std::make_unique<Atomic<T>>(name, at);
}

#define CORVENA_WATCH(global) Watch(#global, &global)

std::vector<std::unique_ptr<Watched>> WatchedState() {
    std::vector<std::unique_ptr<Watched>> w;
    // The settings of the session.
    w.push_back(CORVENA_WATCH(UI_Nthreads));
    w.push_back(CORVENA_WATCH(MultiThreadedSolver));
    w.push_back(CORVENA_WATCH(DefaultTopologyChecking));
    w.push_back(CORVENA_WATCH(PrintListing));
    w.push_back(CORVENA_WATCH(AsciiRawFile));
    w.push_back(CORVENA_WATCH(RandomizeSeed));
    w.push_back(CORVENA_WATCH(DoRelinearization));
    w.push_back(CORVENA_WATCH(DoQuadraticWaves));
    w.push_back(CORVENA_WATCH(DoAntiTrapRinging));
    w.push_back(CORVENA_WATCH(RelinearWindowPnts));
    w.push_back(CORVENA_WATCH(RelinRelTol));
    w.push_back(CORVENA_WATCH(RelinVAbsTol));
    w.push_back(CORVENA_WATCH(RelinIAbsTol));
    w.push_back(CORVENA_WATCH(SaveDeviceCurrents));
    w.push_back(CORVENA_WATCH(SaveSubcircuitNodeVoltages));
    w.push_back(CORVENA_WATCH(SaveSubcircuitDeviceCurrents));
    w.push_back(CORVENA_WATCH(SaveOneCurrentPerDevice));
    w.push_back(CORVENA_WATCH(TSKgmin));
    w.push_back(CORVENA_WATCH(MinDeltaGmin));
    w.push_back(CORVENA_WATCH(TSKabstol));
    w.push_back(CORVENA_WATCH(TSKreltol));
    w.push_back(CORVENA_WATCH(TSKchgtol));
    w.push_back(CORVENA_WATCH(TSKvoltTol));
    w.push_back(CORVENA_WATCH(TSKtrtol));
    w.push_back(CORVENA_WATCH(TSKsstol));
    w.push_back(CORVENA_WATCH(TSKstepSlewRate));
    w.push_back(CORVENA_WATCH(TSKmaxPrintStep));
    w.push_back(CORVENA_WATCH(TSKcyclesPerStep));
    w.push_back(CORVENA_WATCH(TSKdefaultMosL));
    w.push_back(CORVENA_WATCH(TSKdefaultMosW));
    w.push_back(CORVENA_WATCH(TSKbypass));
    w.push_back(CORVENA_WATCH(TSKnoOpIter));
    w.push_back(CORVENA_WATCH(TSKnoGminStepping));
    w.push_back(CORVENA_WATCH(TrapIntegration));
    w.push_back(CORVENA_WATCH(GminCurrents));
    w.push_back(CORVENA_WATCH(InductorZeroRser));
    w.push_back(CORVENA_WATCH(DampInductors));
    w.push_back(CORVENA_WATCH(NoJFETtempAdjIsr));
    w.push_back(CORVENA_WATCH(MinShutToMainCapRatio));
    w.push_back(CORVENA_WATCH(NumDotMeasureDigits));
    w.push_back(CORVENA_WATCH(DefaultComplexFormat));
    w.push_back(CORVENA_WATCH(Solver));
    w.push_back(CORVENA_WATCH(MaxMOSFETnodes));
    // The run flags and the streams between the session and a run.
    w.push_back(CORVENA_WATCH(CancelSpiceRun));
    w.push_back(CORVENA_WATCH(PauseSpiceRun));
    w.push_back(CORVENA_WATCH(EscapeKeyHit));
    w.push_back(CORVENA_WATCH(SpiceIsEscapable));
    w.push_back(CORVENA_WATCH(GUIpause));
    w.push_back(CORVENA_WATCH(DoMarchWaves));
    w.push_back(CORVENA_WATCH(LockSpiceThreadData));
    w.push_back(CORVENA_WATCH(DebugDotOp));
    w.push_back(CORVENA_WATCH(BatchMode));
    w.push_back(CORVENA_WATCH(ParseOnly));
    w.push_back(CORVENA_WATCH(NetListOnlyLogPath));
    w.push_back(CORVENA_WATCH(ProcessEndsAfterRun));
    w.push_back(CORVENA_WATCH(LogFilePtr));
    w.push_back(CORVENA_WATCH(TheChartWindow));
    w.push_back(CORVENA_WATCH(cp_out));
    w.push_back(Watch("the unwind target's arming", &JmpBufEnv.armed));
    // What a run owns until its end: the step's trash list.
    w.push_back(std::make_unique<TrashList>());
#if CORVENA_GUARD_SIMULATOR
    {
        using namespace SPICE_NS;
        w.push_back(CORVENA_WATCH(Flatnetlist));
        w.push_back(CORVENA_WATCH(ft_curckt));
        // The settings of the operating-point search.
        w.push_back(CORVENA_WATCH(DoNotQuitOnSingularMatrix));
        w.push_back(CORVENA_WATCH(AlwaysReorder));
        w.push_back(CORVENA_WATCH(MaxFillins));
        w.push_back(CORVENA_WATCH(DoingDirectNewtonIteration));
        w.push_back(CORVENA_WATCH(GainStepFactor));
        w.push_back(CORVENA_WATCH(Vernier));
        w.push_back(CORVENA_WATCH(DiagGmin));
    }
#endif
    return w;
}

class StateGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        for (auto& w : watched_) w->Save();
        // The log's counts of repeated warnings and notes start afresh, as at a run's start:
        // a test that logs a note without a run must not find it counted by an earlier one.
        ResetRepeatedWarnings();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        for (auto& w : watched_) {
            if (!w->Changed()) continue;
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " leaves "
                          << w->Name() << " at " << w->Now() << " (it found it at "
                          << w->Before() << ")";
            w->Restore();
        }
    }

private:
    std::vector<std::unique_ptr<Watched>> watched_ = WatchedState();
};

// Listeners are called back in reverse order at a test's end: appended after the result
// printer, the guard's failures are counted in the test's own result.
[[maybe_unused]] const bool kGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

}  // namespace
