// The schematic document in its window under Qt's offscreen platform: every shipped sheet
// opened, a sheet run through the netlister and the simulation server (and its raw file
// compared with a batch run of the same netlist), the analysis-directive checks, a failed run,
// safe saving (a full disk, a read-only file), companion files on closing, the run marker,
// long UTF-8 paths and labels, and malformed sheets.
#include "schwindows_env.h"

#include "cmpdb/modeldb.h"
#include "schematic/reports.h"
#include "settings/userdefaults.h"

namespace {

// Every sheet of the examples and the test fixtures opens as `corvena-windows x.asc` opens it.
TEST_F(Schematics, EveryShippedSheetOpens) {
    std::vector<fs::path> sheets;
    for (const char* root : {"", "/../../examples"})
        for (const auto& e : fs::recursive_directory_iterator(kFixtures + root)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".asc" || ext == ".sch") sheets.push_back(e.path());
        }
    ASSERT_GE(sheets.size(), 10u);
    for (const fs::path& p : sheets) {
        ASCdocument* doc = Open(p);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->Schematic()) << p;
        EXPECT_FALSE(doc->isDocumentEdited()) << p;
        EXPECT_TRUE(doc->window()->isVisible()) << p;
        doc->close();
    }
    QApplication::processEvents();
}

// Run: the sheet is netlisted, simulated on the simulation thread while the status line
// follows, and its results shown; the raw file is the batch program's for the same netlist.
TEST_F(Schematics, RunNetlistsSimulatesAndMatchesTheBatchRun) {
    ASCdocument* doc = OpenRC("rc.asc", "TEXT 0 160 Left 2 !.tran 0 10m 0 100n\n");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_FALSE(doc->m_stopButton->isEnabled());
    EXPECT_EQ(doc->m_searchField->placeholderText(), "(normal)");
    QTest::mouseClick(doc->m_runButton, Qt::LeftButton);
    ASSERT_TRUE(IamRunningSPICE(doc));
    EXPECT_FALSE(doc->m_runButton->isEnabled());
    EXPECT_TRUE(doc->m_stopButton->isEnabled());
    WaitForRunEnd();
    // A finished run shows its waveforms.
    ASSERT_TRUE(Until([&] { return FindOpenDoc((dir / "rc.raw").string(), false) != nullptr; }));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_FALSE(doc->m_statusHistory.empty());  // the status line was live
    EXPECT_EQ(doc->m_statusText->text(), "");
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_FALSE(doc->m_stopButton->isEnabled());

    const std::string netlist = Read(dir / "rc.net");
    EXPECT_NE(netlist.find("R1 N001 out 1k"), std::string::npos) << netlist;
    EXPECT_NE(netlist.find(".tran 0 10m 0 100n"), std::string::npos) << netlist;
    const std::string raw = Read(dir / "rc.raw");
    ASSERT_FALSE(raw.empty());

    // The same netlist through `corvena -b`.
    fs::create_directory(dir / "batch");
    Write(dir / "batch" / "rc.net", netlist);
    const auto batch = e2e::RunProgram(dir / "batch", {"-b", "rc.net"});
    ASSERT_EQ(batch.status, 0) << batch.stderrText;
    const std::string batchRaw = Read(dir / "batch" / "rc.raw");
    // The header's date line is the time of each run; everything else is equal byte for byte.
    auto withoutDate = [](std::string text) {
        const size_t at = text.find("Date: ");
        if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
        return text;
    };
    EXPECT_EQ(raw.size(), batchRaw.size());
    EXPECT_TRUE(withoutDate(raw) == withoutDate(batchRaw));
}

// A sheet in a folder whose name holds '$' and a set variable's name runs there: the
// netlist, the raw file and the include beside it are the files as named, not expanded.
TEST_F(Schematics, RunsInAFolderNamedWithADollar) {
    ASSERT_TRUE(getenv("HOME"));
    const fs::path folder = dir / "cash$HOME";
    fs::create_directory(folder);
    Write(folder / "lpf.inc", ".meas tran vpeak MAX V(out)\n");
    Write(folder / "lpf.asc", RCSheet("TEXT 0 160 Left 2 !.tran 0 10u 0 100n\n"
                                      "TEXT 0 200 Left 2 !.include lpf.inc\n"));
    ASCdocument* doc = Open(folder / "lpf.asc");
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    WaitForRunEnd();
    QApplication::processEvents();
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_FALSE(Read(folder / "lpf.raw").empty());
    EXPECT_NE(Read(folder / "lpf.log").find("vpeak"), std::string::npos) << Read(folder / "lpf.log");
    EXPECT_TRUE(Until([&] { return FindOpenDoc((folder / "lpf.raw").string(), false) != nullptr; }));
}

// Stop halts the run: a cancelled run neither opens the log nor counts as finished.
TEST_F(Schematics, StopHaltsTheRun) {
    ASCdocument* doc = OpenRC("long.asc", "TEXT 0 160 Left 2 !.tran 0 2 0 10n\n");
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    ASSERT_TRUE(IamRunningSPICE(doc));
    doc->RunSimulation();  // a second Run while it goes on starts nothing
    ASSERT_TRUE(Until([&] { return !doc->m_statusHistory.empty(); }));
    // The context menu: Run off and Halt on while the sheet runs.
    doc->ConfigureMenu();
    EXPECT_FALSE(doc->m_contextMenu->actions()[0]->isEnabled());
    EXPECT_TRUE(doc->m_contextMenu->actions()[1]->isEnabled());
    QTest::mouseClick(doc->m_stopButton, Qt::LeftButton);
    WaitForRunEnd();
    QApplication::processEvents();
    EXPECT_EQ(FindOpenDoc((dir / "long.log").string(), false), nullptr);
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_FALSE(doc->m_stopButton->isEnabled());
    EXPECT_TRUE(alerts.empty()) << alerts.front();

    // Closed while running: the run stops and the document goes; the log stream is closed
    // once the run has unwound.
    doc->RunSimulation();
    ASSERT_TRUE(IamRunningSPICE(doc));
    QTest::qWait(100);
    doc->window()->close();
    EXPECT_EQ(FindOpenDoc((dir / "long.asc").string(), false), nullptr);
    WaitForRunEnd();
    QTest::qWait(300);  // the log's closing poll
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(Schematics, RunNeedsExactlyOneAnalysisDirective) {
    struct Case {
        const char* directives;
        const char* message;
    } cases[] = {
        {"TEXT 0 160 Left 2 !.tran 1m\nTEXT 0 200 Left 2 !.ac dec 10 1 1meg\n",
         "No unique analsys command."},
        {"TEXT 0 160 Left 2 ;.tran 1m is only a comment\n", "No analysis command found."},
    };
    for (const Case& c : cases) {
        ASCdocument* doc = OpenRC("two.asc", c.directives);
        ASSERT_TRUE(doc);
        alerts.clear();
        doc->RunSimulation();
        EXPECT_FALSE(SpiceIsInUse());
        ASSERT_EQ(alerts.size(), 1u) << c.message;
        EXPECT_EQ(alerts[0], c.message);
        EXPECT_FALSE(fs::exists(dir / "two.net"));
        doc->close();
        QApplication::processEvents();
    }
}

// A netlist the simulator rejects: its message, and no log opened; View Log shows it.
TEST_F(Schematics, AFailingNetlistShowsItsMessageAndLeavesTheLogToViewLog) {
    ASCdocument* doc = OpenRC("bad.asc", "TEXT 0 160 Left 2 !.op\nTEXT 0 200 Left 2 !Q9 x y z nomodel\n");
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return !alerts.empty(); }, 10000));
    EXPECT_NE(alerts.back().find("Missing model"), std::string::npos) << alerts.back();
    EXPECT_EQ(FindOpenDoc((dir / "bad.log").string(), false), nullptr);
    doc->ViewSpiceErrorLog();
    auto* log = dynamic_cast<LOGdocument*>(FindOpenDoc((dir / "bad.log").string(), false));
    ASSERT_TRUE(log);
    EXPECT_NE(log->m_textView->toPlainText().toStdString().find("Fatal Error: Missing model"),
              std::string::npos)
        << log->m_textView->toPlainText().toStdString();
}

// A sub-sheet runs and halts its top-level schematic, and closes with it.
TEST_F(Schematics, ASubSheetRunsItsTopLevelSchematic) {
    for (const char* f : {"hier.asc", "stage.asc", "stage.asy"})
        fs::copy(kFixtures + "/schematic/netlist/" + f, dir / f);
    ASCdocument* top = Open(dir / "hier.asc");
    ASCdocument* sub = Open(dir / "stage.asc");
    ASSERT_TRUE(top && sub);
    const sSchematic* sch = top->Schematic();
    const sComp* block = nullptr;
    for (uint32_t i = 0; i < sch->nComps; i++)
        if (strcmp(sch->comp[i].symbolName, "stage") == 0) block = &sch->comp[i];
    ASSERT_TRUE(block);
    sub->SetParentInfo(top->path().c_str(), dir.c_str(), block, "", top, "U1");
    EXPECT_FALSE(sub->TopLevel());
    EXPECT_EQ(sub->window()->windowTitle().toStdString(), "stage.asc -- Instance U1[*]");
    sub->RunSimulation();
    EXPECT_TRUE(IamRunningSPICE(top));
    WaitForRunEnd();
    EXPECT_TRUE(Until([&] { return fs::exists(dir / "hier.raw"); }));
    EXPECT_FALSE(fs::exists(dir / "stage.net"));  // the sub-sheet is netlisted inside its top
    top->close();
    QApplication::processEvents();
    EXPECT_EQ(FindOpenDoc((dir / "stage.asc").string(), false), nullptr);
    EXPECT_FALSE(fs::exists(dir / "hier.net"));
    EXPECT_TRUE(fs::exists(dir / "stage.asc"));
}

// The search field sets the view's search string, trimmed; the status line is one line.
TEST_F(Schematics, SearchFieldAndStatusLine) {
    ASCdocument* doc = OpenRC("find.asc", "TEXT 0 160 Left 2 !.op\n");
    ASSERT_TRUE(doc);
    QTest::keyClicks(doc->m_searchField, "  out ");
    EXPECT_EQ(doc->m_view->state().searchString, "out");
    doc->SetStatusBar("first\r\nsecond");
    EXPECT_EQ(doc->m_statusHistory.back(), "firstsecond");
    doc->SetStatusBar(std::string(1000, 'x'));
    EXPECT_EQ(doc->m_statusHistory.back().size(), 256u);
    // Too wide for the field: cut with "...".
    EXPECT_TRUE(doc->m_statusText->text().endsWith("...")) << doc->m_statusText->text().size();
    doc->ConfigureMenu();
    EXPECT_TRUE(doc->m_contextMenu->actions()[0]->isEnabled());
    EXPECT_FALSE(doc->m_contextMenu->actions()[1]->isEnabled());
}

// A netlist that cannot be written: the alert, and no run.
TEST_F(Schematics, ANetlistThatCannotBeWrittenStopsTheRun) {
    fs::create_directory(dir / "blocked.net");
    ASCdocument* doc = OpenRC("blocked.asc", "TEXT 0 160 Left 2 !.op\n");
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    EXPECT_FALSE(SpiceIsInUse());
    EXPECT_NE(doc->m_NetlistError, 0);
    EXPECT_TRUE(Has("Trouble making netlist file.\n\nYou should try saving this schematic in a "
                    "directory with write permission"));
    EXPECT_TRUE(fs::is_directory(dir / "blocked.net"));
    EXPECT_FALSE(fs::exists(dir / "blocked.log"));
}

// The bill of materials is written with its tab stops and opened as a log.
TEST_F(Schematics, BillOfMaterials) {
    fs::copy(kFixtures + "/schematic/netlist/bom.asc", dir / "bom.asc");
    ASCdocument* doc = Open(dir / "bom.asc");
    ASSERT_TRUE(doc);
    doc->ViewSpiceBillOfMaterials();
    const std::string bom = Read(dir / "bom.bom");
    EXPECT_NE(bom.find("R10"), std::string::npos) << bom;
    EXPECT_EQ(bom.find('\t'), std::string::npos) << bom;
    EXPECT_NE(FindOpenDoc((dir / "bom.bom").string(), false), nullptr);
    // The report is this document's: closing the sheet removes it.
    doc->close();
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(dir / "bom.bom"));
}

// The bill of materials names the makers of diodes, bipolars, JFETs and MOSFETs as the model
// databases give them (a P-type model is found after the N-type ones); a maker given with the
// part wins, and a model the databases do not know keeps "--".
TEST_F(Schematics, BillOfMaterialsLooksTheMakersUp) {
    Write(dir / "t.dio", ".model DA D(IS=1n mfg=DiodeCo)\n");
    Write(dir / "t.bjt", ".model QN NPN(IS=1e-14 mfg=NpnWorks)\n.model QP PNP(IS=1e-14 mfg=PnpWorks)\n");
    Write(dir / "t.jft", ".model JN NJF(BETA=1m mfg=JfetInc)\n");
    Write(dir / "t.mos", ".model MP VDMOS(pchan Vto=-2 mfg=MosMakers)\n");
    auto use = [](auto& server, const fs::path& file) {
        std::snprintf(server.path, sizeof server.path, "%s", file.c_str());
        server.InvalidateDatabase();
    };
    use(Dserver, dir / "t.dio");
    use(Qserver, dir / "t.bjt");
    use(Jserver, dir / "t.jft");
    use(Mserver, dir / "t.mos");
    Write(dir / "makers.asc",
          "Version 4\nSHEET 1 880 680\n"
          "SYMBOL diode 0 0 R0\nSYMATTR InstName D1\nSYMATTR Value DA\n"
          "SYMBOL diode 100 0 R0\nSYMATTR InstName D2\nSYMATTR Value DA\n"
          "SYMATTR SpiceLine mfg=\"Own\"\n"
          "SYMBOL diode 200 0 R0\nSYMATTR InstName D3\nSYMATTR Value DX\n"
          "SYMBOL pnp 300 0 R0\nSYMATTR InstName Q1\nSYMATTR Value QP\n"
          "SYMBOL njf 400 0 R0\nSYMATTR InstName J1\nSYMATTR Value JN\n"
          "SYMBOL pmos 500 0 R0\nSYMATTR InstName M1\nSYMATTR Value MP\n");
    ASCdocument* doc = Open(dir / "makers.asc");
    ASSERT_TRUE(doc);
    char** lines = BOMfromSchematic(doc->Schematic());
    ASSERT_TRUE(lines);
    std::vector<std::string> got;
    for (char** l = lines + 1; *l; ++l) got.push_back(*l);
    DestroyReport(lines);
    use(Dserver, "");
    use(Qserver, "");
    use(Jserver, "");
    use(Mserver, "");
    EXPECT_EQ(got, (std::vector<std::string>{
                       "D1\tDiodeCo\tDA\tdiode\r\n", "D2\tOwn\tDA\tdiode\r\n",
                       "D3\t--\tDX\tdiode\r\n", "J1\tJfetInc\tJN\tJFET\r\n",
                       "M1\tMosMakers\tMP\tMOSFET\r\n",
                       "Q1\tPnpWorks\tQP\tbipolar transistor\r\n"}));
}

// A full disk (a file-size limit in a child process): the save reports it and the old file
// stays whole, with no temporary file left; a read-only file is refused, not made writable.
TEST_F(Schematics, SaveIsSafe) {
    const fs::path sheet = dir / "safe.asc";
    const std::string original = RCSheet("TEXT 0 160 Left 2 !.op\n");
    Write(sheet, original);
    ASCdocument* doc = Open(sheet);
    ASSERT_TRUE(doc);
    const std::string saved = SchematicFileBytes(doc->Schematic());
    ASSERT_GT(saved.size(), 200u);

    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string error = doc->writeToFile(sheet.string());
        _exit(error.empty() ? 0 : error.find("File too large") != std::string::npos ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(Read(sheet), original);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".saving-"), std::string::npos) << e.path();

    // Without the limit the save is whole.
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(Read(sheet), saved);

    fs::permissions(sheet, fs::perms::owner_read | fs::perms::group_read);
    alerts.clear();
    EXPECT_FALSE(doc->saveDocument());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("is read-only"), std::string::npos) << alerts[0];
    EXPECT_EQ(fs::status(sheet).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// Closing deletes the companion files this program wrote for the sheet, never a user's file
// of the same name.
TEST_F(Schematics, ClosingDeletesOnlyTheCompanionsItWrote) {
    const fs::path sheet = dir / "own.asc";
    Write(sheet, RCSheet("TEXT 0 160 Left 2 !.op\n"));
    Write(dir / "own.net", "* the user's own netlist\n");
    Write(dir / "own.bom", "the user's list\n");
    ASCdocument* doc = Open(sheet);
    ASSERT_TRUE(doc);
    doc->close();
    QApplication::processEvents();
    EXPECT_EQ(Read(dir / "own.net"), "* the user's own netlist\n");
    EXPECT_EQ(Read(dir / "own.bom"), "the user's list\n");

    // A transient run writes its operating point beside the raw file; closing takes every
    // file the run wrote.
    Write(sheet, RCSheet("TEXT 0 160 Left 2 !.tran 20u\n"));
    doc = Open(sheet);
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return FindOpenDoc((dir / "own.raw").string(), false) != nullptr; }));
    EXPECT_NE(Read(dir / "own.net").find("R1 N001 out 1k"), std::string::npos);
    ASSERT_EQ(AutoDotRawDeletion, 1);
    for (const char* f : {"own.raw", "own.op.raw", "own.log"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
    doc->close();
    QApplication::processEvents();
    for (const char* f : {"own.raw", "own.op.raw", "own.log"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    EXPECT_FALSE(fs::exists(dir / "own.net"));  // the run's netlist
    EXPECT_EQ(Read(dir / "own.bom"), "the user's list\n");
    EXPECT_EQ(FindOpenDoc((dir / "own.log").string(), false), nullptr);
}

// A binary sheet is saved as a text sheet beside it; the binary file stays.
TEST_F(Schematics, ABinarySheetIsSavedAsText) {
    fs::copy(kFixtures + "/windows/old.sch", dir / "old.sch");
    const std::string binary = Read(dir / "old.sch");
    ASCdocument* doc = Open(dir / "old.sch");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->m_netlist, (dir / "old.net").string());
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(doc->path(), (dir / "old.asc").string());
    EXPECT_EQ(Read(dir / "old.sch"), binary);
    const std::string text = Read(dir / "old.asc");
    EXPECT_EQ(text.rfind("Version 4\n", 0), 0u) << text;
    EXPECT_NE(text.find("SYMBOL res"), std::string::npos) << text;
}

// A run marker beside a sheet starts nothing until the user says so.
TEST_F(Schematics, ARunMarkerAsksFirst) {
    const fs::path sheet = dir / "marked.asc";
    Write(sheet, RCSheet("TEXT 0 160 Left 2 !.op\n"));
    Write(dir / "marked.asc.run", "");
    for (int answer : {0, 1}) {
        ASCdocument* doc = Open(sheet);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(Until([&] { return doc->m_theAskToRun && doc->m_theAskToRun->isRunning(); }));
        EXPECT_FALSE(SpiceIsInUse());
        EXPECT_FALSE(fs::exists(dir / "marked.net"));
        doc->m_theAskToRun->endSheet(answer);
        if (answer) {
            WaitForRunEnd();
            EXPECT_TRUE(Until([&] { return fs::exists(dir / "marked.raw"); }));
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(SpiceIsInUse());
            EXPECT_FALSE(fs::exists(dir / "marked.net"));
        }
        doc->close();
        QApplication::processEvents();
    }
}

// Paths and labels of any length and any UTF-8 stay whole; a path the simulator cannot take
// is refused with the reason.
TEST_F(Schematics, LongUtf8PathsAndLabelsStayWhole) {
    fs::path folder = dir;
    for (int i = 0; i < 6; i++) folder /= std::string(180, 'a' + i) + "_ñµ€";
    fs::create_directories(folder);
    const fs::path sheet = folder / "schéma ⚡.asc";
    const std::string label = "FLAG 256 0 Vñœud_µ€\n";
    Write(sheet, RCSheet(label + "TEXT 0 160 Left 2 !.op\nTEXT 0 224 Left 2 ;gain ≈ 1 · ω\n"));
    ASSERT_GT(sheet.string().size(), 1100u);
    ASCdocument* doc = Open(sheet);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->path(), sheet.string());
    EXPECT_EQ(doc->m_netlist, (folder / "schéma ⚡.net").string());
    ASSERT_TRUE(doc->saveDocument());
    const std::string saved = Read(sheet);
    EXPECT_NE(saved.find(label), std::string::npos) << saved;
    EXPECT_NE(saved.find(";gain ≈ 1 · ω"), std::string::npos) << saved;
    alerts.clear();
    doc->RunSimulation();
    EXPECT_FALSE(SpiceIsInUse());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("path is too long"), std::string::npos) << alerts[0];
}

// A malformed sheet is refused with one message that names the file and shows the line, its
// unprintable bytes escaped; binary garbage too. A sheet the reader has remarks on but reads
// opens, its remarks shown as they came.
TEST_F(Schematics, MalformedSheetsGiveAMessageAndNoDocument) {
    const struct {
        const char* name;
        std::string bytes;
        const char* line;  // as the message shows it
    } cases[] = {{"bad.asc", "Version 4\nSHEET 1 880 680\nWIRE 0 0 96 0\nBOGUS 1 2 3\n", "BOGUS 1 2 3"},
                 {"junk.asc", std::string("\x01\x02\xFF\n", 4), "\\x01\\x02\\xFF"},
                 {"tab.asc", "Version 4\nTEXT\t\x7F\xE9\n", "TEXT\\x09\\x7F\\xE9"}};
    for (const auto& c : cases) {
        alerts.clear();
        const fs::path bad = dir / c.name;
        Write(bad, c.bytes);
        std::string error;
        EXPECT_EQ(OpenCommandLineFile(bad.string(), &error), nullptr) << c.name;
        EXPECT_TRUE(alerts.empty()) << c.name << ": " << alerts.front();
        EXPECT_EQ(error, "\"" + bad.string() + "\" could not be read as a schematic.\n\n"
                         "Aborting:\n\n  Unknown schematic syntax:\n\n  " + c.line);
    }
    const fs::path garbage = dir / "garbage.sch";
    std::string bytes(4000, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char((i * 7919u) >> 3);
    Write(garbage, bytes);
    std::string error;
    EXPECT_EQ(OpenCommandLineFile(garbage.string(), &error), nullptr);
    EXPECT_NE(error.find(garbage.string()), std::string::npos) << error;
    EXPECT_TRUE(DocumentController::shared().documents().empty());

    alerts.clear();
    Write(dir / "remark.asc", "Version 4\nSHEET 1 880 680\nWIRE 0 0 96\n");
    EXPECT_TRUE(Open(dir / "remark.asc"));
    EXPECT_EQ(alerts, std::vector<std::string>{"Problem in schematic:  Wire syntax"});
}

// A new sheet run before it is saved gets the first free draft name in the user's document
// folder, whatever folder the program is in (a run moves it to its netlist's folder); a
// leftover empty file of that name is reused. The netlist's title line names the sheet's
// file from its first save on, and its new file after a Save As.
TEST_F(Schematics, ANewSheetGetsADraftName) {
    fs::create_directory(dir / "elsewhere");
    fs::current_path(dir / "elsewhere");
    Write(dir / "Draft1.asc", "x");
    Write(dir / "Draft2.asc", "");
    auto* doc = dynamic_cast<ASCdocument*>(DocumentController::shared().openUntitled("ASCdocument"));
    ASSERT_TRUE(doc);
    doc->RunSimulation();  // an empty sheet: no analysis
    fs::current_path("/tmp");
    EXPECT_EQ(doc->path(), (dir / "Draft2.asc").string());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(Has("No analysis command found."));
    EXPECT_EQ(Read(dir / "Draft1.asc"), "x");
    EXPECT_NE(Read(dir / "Draft2.asc").find("Version 4"), std::string::npos);

    auto firstLine = [](const fs::path& p) {
        const std::string text = Read(p);
        return text.substr(0, text.find('\n'));
    };
    doc->OnSpiceNetlist();
    EXPECT_EQ(firstLine(dir / "Draft2.net"), "* " + (dir / "Draft2.asc").string());
    ASSERT_EQ(doc->writeToFile((dir / "renamed.asc").string()), "");  // Save As
    doc->OnSpiceNetlist();
    EXPECT_EQ(firstLine(dir / "renamed.net"), "* " + (dir / "renamed.asc").string());
}

}  // namespace

namespace {

// The Edit menu's item of that text in the document's window.
QAction* EditItem(ASCdocument* doc, const char* text) {
    for (QAction* menu : doc->m_window->menuBar()->actions())
        if (menu->menu() && menu->text() == "&Edit")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == text) return item;
    return nullptr;
}

// Pixels whose colour differs from the picture's top-left corner (the background).
int DrawnPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) drawn += image.pixel(x, y) != background;
    return drawn;
}

}  // namespace

// The window shows the sheet as drawn offscreen: the same picture, pixel for pixel, because
// both are the one full redraw of the view's state at the view's size.
TEST_F(Schematics, TheWindowShowsTheSheetAsDrawnOffscreen) {
    fs::copy_file(kFixtures + "/../../examples/rc_filter.asc", dir / "rc_filter.asc");
    ASCdocument* doc = Open(dir / "rc_filter.asc");
    ASSERT_TRUE(doc);
    auto* view = dynamic_cast<DocSchematicView*>(doc->m_view);
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    ASSERT_TRUE(Until([&] { return view->m_paints > 0; }, 10000));
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage offscreen = doc->m_view->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), offscreen.size());
    // Wires, three components, labels and a directive: well over a thousand pixels.
    EXPECT_GT(DrawnPixels(shown), 1000);
    int differing = 0;
    for (int y = 0; y < shown.height(); y++)
        for (int x = 0; x < shown.width(); x++) differing += shown.pixel(x, y) != offscreen.pixel(x, y);
    EXPECT_EQ(differing, 0);

    // A reference net set: its marker is drawn over the sheet, at the marker's place only.
    SchViewState& state = doc->m_view->state();
    state.m_ReferenceNode = "out";
    state.m_referenceLocation = state.InverseMap({100, 100});
    const QImage marked = doc->m_view->picture().convertToFormat(QImage::Format_RGB32);
    int changed = 0, far = 0;
    for (int y = 0; y < marked.height(); y++)
        for (int x = 0; x < marked.width(); x++)
            if (marked.pixel(x, y) != offscreen.pixel(x, y)) {
                changed++;
                // The marker's lower-left corner stands at view point (100, 100), y upward.
                const int top = marked.height() - 100 - 64, bottom = marked.height() - 100 + 2;
                far += x < 98 || x > 100 + 64 || y < top || y > bottom;
            }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(far, 0);
    state.m_ReferenceNode.clear();

    // Printing puts the sheet on one page of a PDF file.
    const std::string pdf = (dir / "rc_filter.pdf").string();
    EXPECT_EQ(doc->PrintToPdf(pdf), "");
    const std::string printed = Read(pdf);
    EXPECT_EQ(printed.rfind("%PDF", 0), 0u);
    size_t pages = 0;
    for (size_t at = printed.find("/Type /Page\n"); at != std::string::npos;
         at = printed.find("/Type /Page\n", at + 1))
        pages++;
    EXPECT_EQ(pages, 1u);
}

// Undo and redo through the window's Edit menu give back the saved sheet byte for byte, and
// return every open schematic window to idle; past the history's ends they say so.
TEST_F(Schematics, UndoThroughTheWindowRestoresTheSavedSheet) {
    fs::copy_file(kFixtures + "/../../examples/rc_filter.asc", dir / "rc_filter.asc");
    ASCdocument* doc = Open(dir / "rc_filter.asc");
    ASCdocument* other = OpenRC("other.asc", "TEXT 0 160 Left 2 !.op\n");
    ASSERT_TRUE(doc && other);
    QAction* undo = EditItem(doc, "Undo");
    QAction* redo = EditItem(doc, "Redo");
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(doc->saveDocument());
    const std::string saved = Read(dir / "rc_filter.asc");

    SchViewState& state = doc->m_view->state();
    state.HistorySnapShot();
    ASSERT_GT(doc->Schematic()->nWires, 0u);
    doc->Schematic()->wire[0].pnt[1].x += 32;
    ASSERT_TRUE(doc->saveDocument());
    const std::string edited = Read(dir / "rc_filter.asc");
    ASSERT_NE(edited, saved);

    other->m_view->state().m_state = kSchMoveMode;
    undo->trigger();
    EXPECT_EQ(other->m_view->state().m_state, 0u);
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(Read(dir / "rc_filter.asc"), saved);

    redo->trigger();
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(Read(dir / "rc_filter.asc"), edited);

    redo->trigger();
    EXPECT_TRUE(Has("Nothing to Redo"));
    undo->trigger();
    undo->trigger();
    EXPECT_TRUE(Has("Nothing to Undo"));
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(Read(dir / "rc_filter.asc"), saved);
}

// The schematic side's messages are the platform's alerts: one vMessageBox in the program,
// whose handler the alert is.
TEST_F(Schematics, SchematicMessagesAreAlerts) {
    vMessageBox("Trouble with %s at line %d", "rc.asc", 7);
    vMessageBox1("A fixed text");
    vMessageBox1("");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], "Trouble with rc.asc at line 7");
    EXPECT_EQ(alerts[1], "A fixed text");
}

// After a run the data flags show the operating point: the voltage of their net, or their
// expression with $ for it.
TEST_F(Schematics, DataFlagsShowTheRunsOperatingPoint) {
    Write(dir / "op.asc",
          "Version 4\nSHEET 1 880 680\nWIRE 0 0 96 0\nWIRE 176 0 256 0\nFLAG 0 96 0\n"
          "FLAG 256 80 0\nSYMBOL voltage 0 0 R0\nSYMATTR InstName V1\nSYMATTR Value 5\n"
          "SYMBOL res 80 16 R270\nSYMATTR InstName R1\nSYMATTR Value 1k\n"
          "SYMBOL res 240 -16 R0\nSYMATTR InstName R2\nSYMATTR Value 1k\n"
          "DATAFLAG 0 0 \"\"\nDATAFLAG 256 0 \"$*2\"\nTEXT 0 160 Left 2 !.op\n");
    ASCdocument* doc = Open(dir / "op.asc");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->Schematic()->nDataFlags, 2u);
    // No results yet: no value.
    EXPECT_STREQ(doc->Schematic()->dataFlag[0].value, "???");
    doc->RunSimulation();
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return std::strcmp(doc->Schematic()->dataFlag[0].value, "???") != 0; },
                      10000))
        << (alerts.empty() ? "" : alerts.front());
    // 5 V on the source; the divider halves it and the expression doubles that again.
    EXPECT_STREQ(doc->Schematic()->dataFlag[0].value, "5V");
    EXPECT_STREQ(doc->Schematic()->dataFlag[1].value, "5V");
}
