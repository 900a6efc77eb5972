#include "app/simserver.h"

#include "foundation/mainthread.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/spiceentry.h"

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SpiceServer* TheSPICEservice = nullptr;
void (*SpiceRunStarted)() = nullptr;
void (*SpiceAlert)(const char* text) = nullptr;

namespace {

LRESULT LoadAnswer(WindowsMessage* message) {
    return std::atomic_ref<LRESULT>(message->lResult).load();
}

// Performs body(owner) on the main thread and waits; the owner is looked up there, so that a
// document that bowed out in the meantime is never reached.
template <typename Body>
void OnMainThread(Body body) {
    PerformOnMainThread(
        [&] {
            if (SpiceOwner* owner = TheSPICEservice ? TheSPICEservice->m_owner.load() : nullptr)
                body(owner);
        },
        true);
}

// Asks a question (codes 14 and 17) and polls the answer every 100 ms until the owner writes
// it; a cancelled run or an owner that went away stops the wait with 2 (stop). The message
// lives on the heap: a question left open that way may still be answered later by its sheet,
// so that message is never freed rather than written after its release.
LRESULT AskQuestion(int code, WPARAM wParam, LPARAM lParam) {
    WindowsMessage* message = new WindowsMessage{wParam, lParam, 0};
    OnMainThread([&](SpiceOwner* o) {
        if (code == kMsgMissingModel)
            o->WarnMissingModel(message);
        else
            o->WarnUsingTempVar(message);
    });
    for (;;) {
        LRESULT answer = LoadAnswer(message);
        if (answer != 0) {
            delete message;
            return answer;
        }
        if (CancelSpiceRun.load() || !TheSPICEservice->m_owner.load()) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void SeedFromClock() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    uint32_t seconds = uint32_t(now.tv_sec);
    uint32_t milliseconds = uint32_t(now.tv_usec / 1000);
    uint32_t seed = (milliseconds >> 4) + ((seconds << 6) & 0x3FFFFC0u);
    srand(seed);
    (void)rand();
}

}  // namespace

void AnswerQuestion(WindowsMessage* message, LRESULT answer) {
    std::atomic_ref<LRESULT>(message->lResult).store(answer);
}

LRESULT ServerReceiveMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (!TheSPICEservice) return 0;
    SpiceOwner* owner = TheSPICEservice->m_owner.load();
    if (!owner) return 0;
    WindowsMessage message{};
    switch (code) {
        case kMsgMarchInit:
            OnMainThread([&](SpiceOwner* o) { o->MarchInit(&message); });
            return message.lResult;
        case kMsgMarchUpdate:
            message.wParam = wParam;
            message.lParam = lParam;
            OnMainThread([&](SpiceOwner* o) { o->MarchUpdate(&message); });
            return message.lResult;
        case kMsgMissingModel:
        case kMsgTempVarUsed:
            return AskQuestion(code, wParam, lParam);
        case kMsgStatusBar:
            OnMainThread([&](SpiceOwner* o) { o->UpdateStatusBar(); });
            return 0;
        case kMsgStepInfo:
            message.wParam = wParam;
            message.lParam = lParam;
            OnMainThread([&](SpiceOwner* o) { o->DotStepUpdate(&message); });
            return LoadAnswer(&message);
        case kMsgAnnotatePins:
            message.wParam = wParam;
            OnMainThread(
                [&](SpiceOwner* o) { o->AnnotateSubcktPinNamesForCRawSimDataSet(&message); });
            return 0;
        case kMsgFastAccessStatus:
            OnMainThread([&](SpiceOwner* o) { o->UpdateFastAccessStatus(nullptr); });
            return 0;
        default:
            owner->ReceiveMessage(code, wParam, lParam);
            return 0;
    }
}

bool SpiceServer::RunDeck(const char* netlist, const char* raw, SpiceOwner* owner) {
    if (!netlist || !raw || strlen(netlist) >= sizeof m_netList || strlen(raw) >= sizeof m_rawFile)
        return false;
    // The last run's thread has ended (the server is idle); take its handle back.
    if (m_thread.joinable()) m_thread.join();
    DoMarchWaves.store(1);
    snprintf(m_netList, sizeof m_netList, "%s", netlist);
    snprintf(m_rawFile, sizeof m_rawFile, "%s", raw);
    m_owner.store(owner);
    m_argv[0] = nullptr;
    m_argv[1] = m_netList;
    m_argv[2] = "-r";
    m_argv[3] = m_rawFile;
    m_executing.store(true);
    m_thread = std::thread([this] { doSpice(); });
    if (SpiceRunStarted) SpiceRunStarted();
    return true;
}

void SpiceServer::doSpice() {
    SpiceDone.store(0);
    ReadingForMarching.store(0);
    if (RandomizeSeed) SeedFromClock();

    // A build without the extended-precision simulator runs the double-precision one.
#if defined(CORVENA_HAVE_ALTERNATE) && CORVENA_HAVE_ALTERNATE
    int result = Solver ? SpiceMainL(4, m_argv) : SpiceMain(4, m_argv);
#else
    int result = SpiceMain(4, m_argv);
#endif

    if (result == 0) {
        SpiceDone.store(1);
    } else if (!DebugDotOp) {
        SpiceDone.store(-1);
    } else {
        if (!BatchMode && SpiceErrMessage[0]) {
            PerformOnMainThread(
                [] {
                    if (SpiceAlert)
                        SpiceAlert(SpiceErrMessage);
                    else
                        fprintf(stderr, "%s\n", SpiceErrMessage);
                },
                true);
        }
        SpiceDone.store(1);
    }
    OnMainThread([](SpiceOwner* o) { o->OnSpiceDone(); });
    m_executing.store(false);
}

int RunSpice(SpiceOwner* document, const char* netlistPath, const char* rawPath) {
    // Runs are started on the main thread: it becomes the main thread here unless start-up
    // named one, so that the simulation thread never takes that place.
    IsMainThread();
    if (SpiceIsInUse()) return 0;
    GUIpause.store(0);
    if (!TheSPICEservice) {
        TheSPICEservice = new SpiceServer;  // kept for the life of the process
        SetMessageReceiver(ServerReceiveMessage);
    }
    return TheSPICEservice->RunDeck(netlistPath, rawPath, document) ? 1 : -1;
}

bool SpiceIsInUse() { return TheSPICEservice && TheSPICEservice->m_executing.load(); }

bool IamRunningSPICE(SpiceOwner* document) {
    return document && SpiceIsInUse() && TheSPICEservice->m_owner.load() == document;
}

void BowOutOfSPICE(SpiceOwner* document) {
    if (!TheSPICEservice) return;
    SpiceOwner* expected = document;
    TheSPICEservice->m_owner.compare_exchange_strong(expected, nullptr);
}

void JoinSpiceThread() {
    if (!TheSPICEservice) return;
    while (SpiceIsInUse()) {
        DrainMainThreadCalls();
        WaitForMainThreadCall(std::chrono::milliseconds(10));
    }
    DrainMainThreadCalls();
    if (TheSPICEservice->m_thread.joinable()) TheSPICEservice->m_thread.join();
}
