/*
 * Puts up the sheets that edit one component of a schematic view and carries the result back into
 * the schematic. PartEditors picks an editor from the part's SPICE letter, pin count and symbol,
 * fills it from the component, runs it and acts on its end code: 1 means something changed, 0
 * means leave the part alone. An editor may open a picker or a nested sheet on top of itself;
 * these hold references into the editor's own values, so a choice is visible to the editor as soon
 * as the inner sheet ends. Editors and pickers are made at first use and then kept, so each
 * opening must refill them before their data counts. Depending on the editor, the undo step is
 * taken either here, before the write, or through a snapshot callback handed to the code that
 * applies the edit.
 */
#include "dialogs/qt/compeditors.h"

#include "cmpdb/compserv.h"
#include "cmpdb/compsort.h"
#include "dialogs/compedit.h"
#include "dialogs/compother.h"
#include "dialogs/compsource.h"
#include "dialogs/qt/sheetrows.h"
#include "dialogs/simcmd.h"
#include "editors/qt/schematicview.h"
#include "editors/schutil.h"
#include "foundation/miscutil.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/sheet.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/compvalues.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic/records.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "settings/folders.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Record texts hold one byte per character and cross to Qt as Latin-1. Ω has no Latin-1 code, and
// a UTF-8 literal sent through here would come out as two wrong characters, so labels with such
// signs use fromUtf8 or a plain literal instead.
QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string FromL1(const QString& s) { return s.toLatin1().toStdString(); }

// True for a regular file, also one reached through a symbolic link, since stat follows links. A
// directory, an empty path or a path that cannot be read gives false.
bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A copy of a component's own attributes for rearranging its windows after an edit; the rest
// of the record is shared with the component and not freed.
class CompCopy {
public:
    // Copies the record member by member, then replaces the attribute array and its three texts
    // per attribute with private ones. The edit frees or rewrites those in the component, while
    // this copy must go on showing how they stood before.
    explicit CompCopy(const sComp* comp) : m_comp(*comp) {
        m_attrs.assign(comp->attribute, comp->attribute + comp->nAttributes);
        for (sAttribute& a : m_attrs) {
            // A null text stays null: strdup may not be given a null pointer, and the difference
            // between no text and an empty one is kept.
            a.value = a.value ? strdup(a.value) : nullptr;
            a.derivedValue = a.derivedValue ? strdup(a.derivedValue) : nullptr;
            a.netValue = a.netValue ? strdup(a.netValue) : nullptr;
        }
        // Set after the vector is filled, because filling allocates the buffer. The vector must
        // not grow later, or the record would point at freed memory.
        m_comp.attribute = m_attrs.data();
    }
    // Frees just what the constructor duplicated. Because of this an instance must not be copied
    // by value, as two destructors would free the same texts; RunArranged passes it around in a
    // shared_ptr.
    ~CompCopy() {
        for (sAttribute& a : m_attrs) {
            free(a.value);
            free(a.derivedValue);
            free(a.netValue);
        }
    }
    const sComp* get() const { return &m_comp; }

private:
    sComp m_comp;
    std::vector<sAttribute> m_attrs;
};

// The dialogs' own alert on their window (the alert hook takes it in tests).
void SheetAlert(QWidget* parent, const std::string& message, const std::string& info,
                const char* button) {
    // With the hook in place the text is recorded and no box appears, so nothing waits for a
    // click. Message and info are joined by a line break, or the message stands alone when info is
    // empty.
    if (AlertsHooked()) {
        NoteAlert(info.empty() ? message : message + "\n" + info);
        return;
    }
    QMessageBox box(QMessageBox::Warning, "Corvena", L1(message), QMessageBox::NoButton, parent);
    box.setInformativeText(L1(info));
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

// The base of every editor: a sheet with OK and Cancel that moves the pointer onto one of its
// buttons the first time it is shown after each opening.
class PartSheet : public Sheet {
public:
    // className becomes the object name by which the sheet can be found. The body layout comes
    // above the button row, so rows that a subclass adds to m_body in its own constructor land
    // between the title and the buttons.
    PartSheet(QWidget* owner, const char* className) : Sheet(owner) {
        setObjectName(className);
        auto* outer = new QVBoxLayout(this);
        m_title = new QLabel;
        m_title->setObjectName("title");
        QFont f = m_title->font();
        f.setBold(true);
        m_title->setFont(f);
        outer->addWidget(m_title);
        outer->addLayout(m_body);
        m_buttons = new QHBoxLayout;
        // The stretch is the first item of the row and pushes OK and Cancel to the right. Buttons
        // inserted later at index 0 go before it and so stand at the left edge.
        m_buttons->addStretch(1);
        const OkCancel b = AddOkCancel(m_buttons);
        m_cancel = b.cancel;
        m_ok = b.ok;
        outer->addLayout(m_buttons);
        // The lambdas call the virtual methods at the time of the click, when the subclass is
        // fully built, so its overrides run although the connection is made in the base
        // constructor.
        connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    }
    // False asks for the pointer to be moved at the next show. Whoever reopens a kept sheet must
    // reset it, as PartEditors::Opened does for the editors and OnAdvanced for the nested source
    // editor.
    bool m_mouseAutoPositioned = false;

protected:
    // The heading of the sheet, which is its window's title too.
    void SetTitle(const std::string& heading) {
        m_title->setText(L1(heading));
        setWindowTitle(L1(heading));
    }
    virtual void OnOK() = 0;
    // Code 0 tells the runner that nothing is to be written. Subclasses that hold data for one
    // opening override this to drop it first.
    virtual void OnCancel() { endSheet(0); }
    // The button that gets the pointer.
    virtual QWidget* PointerTarget() { return m_ok; }
    // The widget that takes the keys as the sheet opens: its first field that can be edited,
    // else the default button.
    virtual QWidget* FocusTarget() {
        // The search goes through all descendants, so fields in group boxes count too. isVisibleTo
        // asks whether the field would show together with the sheet, which leaves out those hidden
        // on purpose.
        for (QLineEdit* field : findChildren<QLineEdit*>())
            if (field->isVisibleTo(this) && field->isEnabled() && !field->isReadOnly())
                return field;
        return m_ok;
    }
    // Chooses focus at each show. The chosen field's text is selected, so typing replaces it; this
    // needs the fields to be filled before the sheet is run, which is why the editors are filled
    // first.
    void showEvent(QShowEvent* e) override {
        Sheet::showEvent(e);
        if (QWidget* focus = FocusTarget()) {
            focus->setFocus(Qt::OtherFocusReason);
            if (auto* field = qobject_cast<QLineEdit*>(focus)) field->selectAll();
        }
        if (m_mouseAutoPositioned) return;
        // The centre is in the button's own coordinates and has to be mapped to the screen. A
        // button 80 by 24 pixels with its corner at (500, 300) puts the pointer at (539, 311).
        if (QWidget* t = PointerTarget()) QCursor::setPos(t->mapToGlobal(t->rect().center()));
        m_mouseAutoPositioned = true;
    }
    QPushButton* AddPickButton(const char* text) {
        auto* b = new QPushButton(text);
        b->setObjectName("m_PickNewButton");
        m_buttons->insertWidget(0, b);
        return b;
    }
    // Opens the picker over the editor (made at its first use on the editor's values): a part
    // picked shows in the rows and ends the editor as OK does.
    template <class Picker, class Values>
    void Pick(Picker*& picker, Values& values) {
        // The picker is a child of the editor and is built once. It keeps a reference to values,
        // so that object must stay at the same address; the editors assign new contents to it and
        // do not replace it.
        if (!picker) picker = new Picker(this, values);
        // The picker runs before it is filled. If its database turns out empty, endSheet(0) below
        // then reaches this callback with code 0, and the editor stays open with its values as
        // they were.
        picker->runSheet([this](int code) {
            if (code != 1) return;
            // The picked values must reach the fields before OnOK, because OnOK reads the fields
            // back into the values. Without this the old texts would overwrite the part just
            // picked.
            m_rows.Show();
            OnOK();
        });
        if (!picker->UpdateGUIfromData()) picker->endSheet(0);
    }
    QLabel* m_title;
    // The body: the rows of the editor's values first, in a form.
    QVBoxLayout* m_body = new QVBoxLayout;
    // Built on m_body, so m_body has to be declared above it: members are initialised in the order
    // of their declaration, not of their use.
    SheetRows m_rows{m_body};
    QHBoxLayout* m_buttons;
    QPushButton *m_ok, *m_cancel;
};

// A picker: a sortable table, OK, Cancel.
class PickerSheet : public Sheet {
public:
    // Builds the table with the given headings and no rows. Cells cannot be edited and one whole
    // row is selected at a time, so the selection always stands for one record or none.
    PickerSheet(QWidget* owner, const char* className, const QStringList& columns) : Sheet(owner) {
        setObjectName(className);
        // "SelectCapacitor" is titled "Select Capacitor".
        QString title = QString::fromLatin1(className);
        if (title.startsWith("Select")) title.insert(6, ' ');
        setWindowTitle(title);
        resize(760, 420);
        auto* outer = new QVBoxLayout(this);
        m_table = new QTableWidget(0, int(columns.size()));
        m_table->setObjectName("m_tableView");
        m_table->setHorizontalHeaderLabels(columns);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(true);
        // Header clicks must be enabled for sectionClicked to arrive. The table's own sorting
        // stays off: a picker sorts its records and refills the table, so that row r of the table
        // is record r of its list.
        m_table->horizontalHeader()->setSectionsClickable(true);
        outer->addWidget(m_table);
        m_row = new QHBoxLayout;
        m_row->addStretch(1);
        const OkCancel b = AddOkCancel(m_row);
        outer->addLayout(m_row);
        connect(b.ok, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(b.cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
        // A double click counts as OK, but just when a row is really selected.
        connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
            if (row >= 0 && Selected() >= 0) OnOK();
        });
        connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int c) { OnColumn(c); });
    }
    QTableWidget* table() const { return m_table; }
    // Row of the selected record, or -1 for none. Callers use it directly as an index into their
    // list, so they have to test for -1 before the cast to size_t.
    int Selected() const {
        const auto rows = m_table->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Clears first, so a row of -1 or one past the end leaves nothing selected. That lets callers
    // pass the result of a search for a part straight in, found or not.
    void Select(int row) {
        m_table->clearSelection();
        if (row < 0 || row >= m_table->rowCount()) return;
        m_table->selectRow(row);
        m_table->scrollToItem(m_table->item(row, 0));
    }
    // The table owns the items, and setItem deletes the one it replaces. A refill keeps the
    // selection by row number, not by record, so after a new order the caller has to select the
    // part again.
    void Fill(int rows, const std::function<std::string(int, int)>& cell) {
        m_table->setRowCount(rows);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < m_table->columnCount(); c++)
                m_table->setItem(r, c, new QTableWidgetItem(L1(cell(r, c))));
    }

protected:
    virtual void OnOK() = 0;
    virtual void OnCancel() { endSheet(0); }
    virtual void OnColumn(int) {}
    QTableWidget* m_table;
    QHBoxLayout* m_row;
};

// ---- Catalogue pickers ------------------------------------------------------------------------

// What a catalogue picker lists: the capacitors, inductors or ferrite beads of a database, the
// columns it shows them in, how a click on a column sorts them and what a picked one puts into
// the editor's values.
struct CapacitorCatalog {
    using Values = CapacitorValues;
    using List = CapacitorList;
    // This struct and the two below have the same static members, which are all that CatalogPicker
    // knows of a catalogue. A new catalogue needs the same set, including kClass, which also
    // yields the window title.
    static constexpr const char* kClass = "SelectCapacitor";
    static constexpr const char* kNone = "No Capacitors Found in Database!";
    static constexpr bool kListAll = true;
    static QStringList Columns() {
        return {"Value[µF]", "Mfg", "Part Number", "Type", "Voltage[V]", "Irms[A]", "Rser[Ω]",
                "Lser[nH]"};
    }
    static void Search(const Values& v, List& list) { SearchCapacitors(m_CapLib, v, list); }
    static void ListAll(List& list) { ListAllCapacitors(m_CapLib, list); }
    // The array follows the order of Columns, so a column added there needs its field at the same
    // place here. A null field shows as an empty cell.
    static std::string Cell(const sCap& x, int c) {
        const char* f[] = {x.value, x.mfg, x.pn, x.type, x.voltage, x.Irms, x.Rser, x.Lser};
        return f[c] ? f[c] : "";
    }
    static void Sort(List& list, int c) {
        // Maps a column to the sort key of its field, as the columns are not in key order. A click
        // on Voltage, column 4, gives key 2; a click on Mfg, column 1, gives key 7.
        static const int kKeys[8] = {1, 7, 8, 6, 2, 3, 4, 5};
        BumpSortOrder(CapSortOrder.data(), CapSortOrder.size(), kKeys[c]);
        HeapSortRecords(list.rows.data(), list.rows.size(), compareCapacitors);
    }
    static void Transfer(const sCap& x, Values& v) { TransferCapacitor(x, v); }
};

// The inductor counterpart of CapacitorCatalog, with seven columns. Values is the type that the
// inductor editor edits, so a pick goes straight into that editor.
struct InductorCatalog {
    using Values = InductorValues;
    using List = InductorList;
    static constexpr const char* kClass = "SelectInductor";
    static constexpr const char* kNone = "No Inductors Found in Database!";
    static constexpr bool kListAll = true;
    static QStringList Columns() {
        return {"L[µH]", "Mfg", "Part Number", "Ipk[A]", "Rser[Ω]", "Rpar[Ω]", "Cpar[pF]"};
    }
    static void Search(const Values& v, List& list) { SearchInductors(m_IndLib, v, list); }
    static void ListAll(List& list) { ListAllInductors(m_IndLib, list); }
    static std::string Cell(const sInd& x, int c) {
        const char* f[] = {x.L, x.mfg, x.pn, x.Ipk, x.Rser, x.Rpar, x.Cpar};
        return f[c] ? f[c] : "";
    }
    static void Sort(List& list, int c) {
        // Ipk, column 3, gives key 2, while Mfg and Part Number, columns 1 and 2, give the last
        // two keys, 6 and 7.
        static const int kKeys[7] = {1, 6, 7, 2, 3, 4, 5};
        BumpSortOrder(IndSortOrder.data(), IndSortOrder.size(), kKeys[c]);
        HeapSortRecords(list.rows.data(), list.rows.size(), compareInductors);
    }
    static void Transfer(const sInd& x, Values& v) { TransferInductor(x, v); }
};

// The beads: the whole database, with no wider list to ask for.
struct BeadCatalog {
    using Values = InductorValues;
    using List = InductorList;
    static constexpr const char* kClass = "SelectBead";
    static constexpr const char* kNone = "No Ferrite Beads Found in Database!";
    static constexpr bool kListAll = false;
    static QStringList Columns() {
        return {"L[µH]", "Mfg", "Part Number", "Rser[Ω]", "Ipk[A]", "Z@100MHz[Ω]", "Zmax[Ω]",
                "Freq Zmax[MHz]"};
    }
    // The editor's values are not used: the zeros stand in for search limits, and the beads found
    // replace the list. The database is brought up to date first, so the search sees its present
    // contents.
    static void Search(const Values&, List& list) {
        list.Clear();
        BeadServer.UpdateDatabase(m_BeadLib);
        uint32_t n = 0;
        sInd* found = BeadServer.FindInductors(n, 0, 0, 0, 0, 0, 0, 0);
        // Copies the records, then frees the array that held them. The copies still point to the
        // same texts, which Cell reads later, so only the array itself may be released here.
        list.rows.assign(found, found + n);
        free(found);
    }
    // Does nothing, but must exist: the template compiles its call for beads as well. It does not
    // run, because the bead picker has no check box to click.
    static void ListAll(List&) {}
    static std::string Cell(const sInd& x, int c) { return BeadCell(x, c); }
    static void Sort(List& list, int c) {
        // The bead keys run in the order of the eight columns, so the key is just the column plus
        // one: Rser[Ω], column 3, is key 4.
        BumpSortOrder(BeadSortOrder().data(), 8, c + 1);
        HeapSortRecords(list.rows.data(), list.rows.size(), compareBeads);
    }
    static void Transfer(const sInd& x, Values& v) { TransferBead(x, v); }
};

// A picker over a catalogue, searched from the editor's values; the editor's own part is
// selected, and stays selected (by maker and part number) across a sort or the wider list.
template <class Catalog>
class CatalogPicker : public PickerSheet {
public:
    CatalogPicker(QWidget* owner, typename Catalog::Values& values)
        : PickerSheet(owner, Catalog::kClass, Catalog::Columns()), m_v(values) {
        // Without a wider list there is no check box, and m_listAll stays null. Other methods that
        // touch it either test for that or are reached from the box alone.
        if (!Catalog::kListAll) return;
        m_listAll = new QCheckBox("List all parts");
        m_listAll->setObjectName("m_listAll");
        m_row->insertWidget(0, m_listAll);
        // clicked comes from the user and not from setChecked, so the setChecked calls in Reload
        // and ClickedListAll do not start this again.
        connect(m_listAll, &QCheckBox::clicked, this, [this] { ClickedListAll(); });
    }
    // False when the database is empty (the message has been shown).
    bool UpdateGUIfromData() {
        // Searches afresh on each opening, from the values the editor holds now. On false the list
        // is empty and the caller has to end the sheet.
        Catalog::Search(m_v, m_list);
        if (m_list.rows.empty()) {
            vMessageBox1(Catalog::kNone);
            return false;
        }
        Reload();
        Select(FindPartRow(m_list.rows, m_v.PN, m_v.mfg));
        return true;
    }

private:
    void Reload() {
        // The box follows the list and not the last click, so it shows ticked whenever the list in
        // hand is marked as the full one.
        if (m_listAll) m_listAll->setChecked(m_list.all);
        Fill(int(m_list.rows.size()),
             [this](int r, int c) { return Catalog::Cell(m_list.rows[size_t(r)], c); });
    }
    // Part number and maker of the selected record as copies, or two empty strings. They must be
    // copies, since the records they come from are about to be moved or replaced.
    std::pair<std::string, std::string> Remembered() const {
        const int s = Selected();
        if (s < 0) return {};
        const auto& x = m_list.rows[size_t(s)];
        return {x.pn ? x.pn : "", x.mfg ? x.mfg : ""};
    }
    void ClickedListAll() {
        // There is no way back from the full list to the narrow one within an opening. A click
        // that takes the tick away is undone and the list stays.
        if (m_list.all) {
            m_listAll->setChecked(true);
            return;
        }
        // Taken before ListAll, which replaces the records that the selected row number refers to.
        const auto [pn, mfg] = Remembered();
        Catalog::ListAll(m_list);
        if (m_list.rows.empty()) {
            vMessageBox1(Catalog::kNone);
            endSheet(0);
            return;
        }
        Reload();
        Select(FindPartRow(m_list.rows, pn, mfg));
    }
    void OnColumn(int c) override {
        const auto [pn, mfg] = Remembered();
        // Sort moves the records, so the table is refilled from them before the part is looked for
        // again by its number and maker.
        Catalog::Sort(m_list, c);
        Reload();
        // The bead picker leaves the selection alone when the selected part has no maker or
        // number; the others clear it.
        if (Catalog::kListAll || (!pn.empty() && !mfg.empty()))
            Select(FindPartRow(m_list.rows, pn, mfg));
    }
    // The transfer has to come before Clear, as it reads a record of the list. OK with no row
    // selected ends with 0, the same as Cancel, and leaves the editor's values untouched.
    void OnOK() override {
        const int s = Selected();
        if (s >= 0) Catalog::Transfer(m_list.rows[size_t(s)], m_v);
        m_list.Clear();
        endSheet(s >= 0 ? 1 : 0);
    }
    void OnCancel() override {
        m_list.Clear();
        endSheet(0);
    }
    // The editor's own values, not a copy. They are read for the search and written just in OnOK,
    // so cancelling needs no undoing.
    typename Catalog::Values& m_v;
    typename Catalog::List m_list;
    QCheckBox* m_listAll = nullptr;
};

using SelectCapacitor = CatalogPicker<CapacitorCatalog>;
using SelectInductor = CatalogPicker<InductorCatalog>;
using SelectBead = CatalogPicker<BeadCatalog>;

// ---- Capacitor ------------------------------------------------------------------------------

class CapacitorEditor : public PartSheet {
public:
    explicit CapacitorEditor(QWidget* owner) : PartSheet(owner, "CapacitorEditor") {
        // Each row is tied to the address of one member of m_v: Show writes the members into the
        // fields and Read brings the fields back. m_v may be assigned to but has to stay where it
        // is.
        textC = m_rows.Field("Capacitance[F]:", "textC", &m_v.C);
        textRser = m_rows.Field("Equiv. Series Resistance[Ω]:", "textRser", &m_v.Rser);
        textLser = m_rows.Field("Equiv. Series Inductance[H]:", "textLser", &m_v.Lser);
        textRpar = m_rows.Field("Equiv. Parallel Resistance[Ω]:", "textRpar", &m_v.Rpar);
        textCpar = m_rows.Field("Equiv. Parallel Capacitance[F]:", "textCpar", &m_v.Cpar);
        textMfg = m_rows.Field("Manufacturer:", "textMfg", &m_v.mfg);
        textPN = m_rows.Field("Part Number:", "textPN", &m_v.PN);
        textType = m_rows.Field("Type:", "textType", &m_v.type);
        m_pick = AddPickButton("Select Capacitor");
        // Typing in an electrical field may mean that the part is no longer the named one, so
        // maker, number and type are checked again. textEdited does not fire on setText, so
        // filling the sheet does not set this off.
        for (QLineEdit* e : {textC, textRser, textLser, textRpar, textCpar})
            connect(e, &QLineEdit::textEdited, this, [this] { CheckMfgPN(); });
        connect(m_pick, &QPushButton::clicked, this, [this] { Pick(m_picker, m_v); });
    }
    sComp* m_comp = nullptr;
    // m_v is the working copy that fields and picker change; m_orig keeps what was read from the
    // component and decides at OK whether there was a change.
    CapacitorValues m_v, m_orig;

    // m_comp must be set before this call, which PartEditors::Opened sees to. Both copies are set
    // again each time, so nothing carries over from the part edited before.
    void UpdateGUIfromData() {
        SetTitle(std::string("Edit Capacitor ") + GetComponentName(m_comp));
        m_v = m_orig = ReadCapacitor(m_comp);
        m_rows.Show();
    }

private:
    // Works from the texts now in the boxes, ahead of the Read in OnOK, and compares them with
    // m_v. When the result is not marked as shown, the three part fields keep their texts.
    void CheckMfgPN() {
        const PartFields f =
            CapacitorPartFields(m_v, FromL1(textC->text()), FromL1(textRser->text()),
                                FromL1(textLser->text()), FromL1(textRpar->text()),
                                FromL1(textCpar->text()));
        if (!f.shown) return;
        textMfg->setText(L1(f.mfg));
        textPN->setText(L1(f.pn));
        textType->setText(L1(f.type));
    }
    // Unchanged values end with 0, so pressing OK without an edit makes no undo step and writes
    // nothing.
    void OnOK() override {
        m_rows.Read();
        endSheet(m_v == m_orig ? 0 : 1);
    }
    // Judged by the capacitance the part had on opening, not by what has been typed since, because
    // the pointer is placed as the sheet appears.
    QWidget* PointerTarget() override {
        return AimAtPicker(m_orig.C, {"C"}) ? static_cast<QWidget*>(m_pick) : m_ok;
    }
    QLineEdit *textC, *textRser, *textLser, *textRpar, *textCpar, *textMfg, *textPN, *textType;
    QPushButton* m_pick;
    SelectCapacitor* m_picker = nullptr;
};

// ---- Inductor -------------------------------------------------------------------------------

class InductorEditor : public PartSheet {
public:
    explicit InductorEditor(QWidget* owner) : PartSheet(owner, "InductorEditor") {
        textL = m_rows.Field("Inductance[H]:", "textL", &m_v.L);
        textRser = m_rows.Field("Series Resistance¹:[Ω]:", "textRser", &m_v.Rser);
        // The label is kept because its text changes with the part: the raised 1 that points to
        // the footnote is left out for a transformer winding.
        textLabelRser = m_rows.LabelOf(textRser, "textLabelRser");
        textRpar = m_rows.Field("Parallel Resistance[Ω]:", "textRpar", &m_v.Rpar);
        textCpar = m_rows.Field("Parallel Capacitance[F]:", "textCpar", &m_v.Cpar);
        textMfg = m_rows.Field("Manufacturer:", "textMfg", &m_v.mfg);
        textPN = m_rows.Field("Part Number:", "textPN", &m_v.PN);
        // Not bound: a part picked keeps what the box shows.
        showPhasing = m_rows.FieldCheck("Show Phase Dot", "showPhasing");
        textDefaultRser = new QLabel(QString::fromUtf8(
            "¹ An empty Rser uses the default series resistance of the simulator."));
        textDefaultRser->setObjectName("textDefaultRser");
        m_body->addWidget(textDefaultRser);
        pickOne = AddPickButton("Select Inductor");
        for (QLineEdit* e : {textL, textRser, textRpar, textCpar})
            connect(e, &QLineEdit::textEdited, this, [this] { CheckMfgPN(); });
        // Shares the Pick of the base class, so a picked inductor closes this editor too, as if OK
        // had been pressed.
        connect(pickOne, &QPushButton::clicked, this, [this] { Pick(m_picker, m_v); });
    }
    sComp* m_comp = nullptr;
    sSchematic* m_sch = nullptr;
    InductorValues m_v, m_orig;
    // m_isCoupled is the state of the phase dot box, beside its value on opening. m_enablePhaseDot
    // is read after the sheet has ended: the symbol is switched just for parts whose box could be
    // used.
    bool m_isCoupled = false, m_origIsCoupled = false, m_enablePhaseDot = false;

    void UpdateGUIfromData() {
        // Needs m_sch as well as m_comp, so the caller sets both first: whether the inductor is
        // part of a K statement is a matter of the schematic, not of the part alone.
        const InductorContext c = InductorSituation(m_sch, m_comp);
        SetTitle(std::string("Edit ") +
                            (c.inKStatement ? "Transformer winding" : "Inductor") + " " +
                            GetComponentName(m_comp));
        m_v = m_orig = ReadInductor(m_comp);
        m_isCoupled = m_origIsCoupled = c.isCoupled;
        m_enablePhaseDot = c.phaseDotEnabled;
        textLabelRser->setText(QString::fromUtf8(c.inKStatement ? "Series Resistance:[Ω]:"
                                                                : "Series Resistance¹:[Ω]:"));
        // A winding named in a K statement loses the footnote on the default resistance, and its
        // maker, part number and picker are disabled. All are set in both directions, since the
        // same sheet serves the next inductor.
        textDefaultRser->setVisible(!c.inKStatement);
        textMfg->setEnabled(!c.inKStatement);
        textPN->setEnabled(!c.inKStatement);
        pickOne->setEnabled(!c.inKStatement);
        // Set even when the box is hidden or disabled. It then still holds the opening state when
        // OnOK reads it, and cannot pass for a change.
        showPhasing->setChecked(c.isCoupled);
        showPhasing->setVisible(c.phaseDotVisible);
        showPhasing->setEnabled(c.phaseDotEnabled);
        m_rows.Show();
    }

private:
    void CheckMfgPN() {
        const PartFields f = InductorPartFields(m_v, FromL1(textL->text()),
                                                FromL1(textRser->text()),
                                                FromL1(textRpar->text()),
                                                FromL1(textCpar->text()));
        if (!f.shown) return;
        textMfg->setText(L1(f.mfg));
        textPN->setText(L1(f.pn));
    }
    // The phase dot box is not one of the bound rows, so it is read by hand. Changing it alone is
    // enough to end with 1.
    void OnOK() override {
        m_rows.Read();
        m_isCoupled = showPhasing->isChecked();
        endSheet(m_v == m_orig && m_isCoupled == m_origIsCoupled ? 0 : 1);
    }
    // A disabled picker button is no target, so for a transformer winding the pointer goes to OK.
    QWidget* PointerTarget() override {
        return AimAtPicker(m_orig.L, {"L"}) && pickOne->isEnabled()
                   ? static_cast<QWidget*>(pickOne)
                   : m_ok;
    }
    QLineEdit *textL, *textRser, *textRpar, *textCpar, *textMfg, *textPN;
    QLabel *textLabelRser, *textDefaultRser;
    QCheckBox* showPhasing;
    QPushButton* pickOne;
    SelectInductor* m_picker = nullptr;
};

// ---- Resistor -------------------------------------------------------------------------------

class SelectResistor : public PickerSheet {
public:
    // R is the editor's own text, read for the search and written in OnOK. The single column holds
    // plain value texts, so no catalogue type is needed here.
    SelectResistor(QWidget* owner, std::string& R)
        : PickerSheet(owner, "SelectResistor", {"Resistance[Ω]"}), m_R(R) {
        m_listAll = new QCheckBox("List all values");
        m_listAll->setObjectName("m_listAll");
        m_row->insertWidget(0, m_listAll);
        connect(m_listAll, &QCheckBox::clicked, this, [this] {
            // As in the catalogue pickers, the full list stays once it is shown, and a click that
            // would clear the box is undone.
            if (m_all) {
                m_listAll->setChecked(true);
                return;
            }
            // Copies the selected value, or the editor's when no row is selected, before m_rows is
            // replaced, so that the same value can be found in the longer list.
            const std::string keep = Selected() >= 0 ? m_rows[size_t(Selected())] : m_R;
            m_rows = ListAllResistors(m_ResLib);
            m_all = true;
            if (m_rows.empty()) {
                vMessageBox1("No Resistors Found in Database!");
                endSheet(0);
                return;
            }
            Reload();
            Select(FindResistorRow(m_rows, keep));
        });
    }
    bool UpdateGUIfromData() {
        // The search reports through m_all whether its result is already the full list; Reload
        // sets the check box from that.
        m_rows = SearchResistors(m_ResLib, m_R, &m_all);
        if (m_rows.empty()) {
            vMessageBox1("No Resistors Found in Database!");
            return false;
        }
        Reload();
        Select(FindResistorRow(m_rows, m_R));
        return true;
    }

private:
    void Reload() {
        m_listAll->setChecked(m_all);
        Fill(int(m_rows.size()), [this](int r, int) { return m_rows[size_t(r)]; });
    }
    // There is one column, so its number does not matter. The selected value is kept as text,
    // since its row changes with the sort; with nothing selected the selection is left alone.
    void OnColumn(int) override {
        const std::string keep = Selected() >= 0 ? m_rows[size_t(Selected())] : "";
        SortResistorRows(m_rows);
        Reload();
        if (!keep.empty()) Select(FindResistorRow(m_rows, keep));
    }
    void OnOK() override {
        // Writes the chosen value into the editor's text before the list is emptied. With no
        // selection the text stays and the sheet ends with 0.
        const int s = Selected();
        if (s >= 0) m_R = m_rows[size_t(s)];
        m_rows.clear();
        endSheet(s >= 0 ? 1 : 0);
    }
    void OnCancel() override {
        m_rows.clear();
        endSheet(0);
    }
    std::string& m_R;
    std::vector<std::string> m_rows;
    bool m_all = false;
    QCheckBox* m_listAll;
};

class ResistorEditor : public PartSheet {
public:
    explicit ResistorEditor(QWidget* owner) : PartSheet(owner, "ResistorEditor") {
        textR = m_rows.Field("Resistance[Ω]:", "textR", &m_R);
        m_pick = AddPickButton("Select Resistor");
        connect(m_pick, &QPushButton::clicked, this, [this] { Pick(m_picker, m_R); });
    }
    sComp* m_comp = nullptr;
    std::string m_R, m_origR;

    // The value is read through a DString, and the plain copies are what the sheet works on, so
    // the component is not touched until the caller writes m_R.
    void UpdateGUIfromData() {
        SetTitle(std::string("Edit Resistor ") + GetComponentName(m_comp));
        DString v;
        GetResistorValue(m_comp, v);
        m_R = m_origR = v.str();
        m_rows.Show();
    }

private:
    void OnOK() override {
        m_rows.Read();
        // Compares the texts and not the numbers they stand for: 1k rewritten as 1000 counts as a
        // change, while 1k typed again does not.
        endSheet(m_R == m_origR ? 0 : 1);
    }
    QWidget* PointerTarget() override {
        return AimAtPicker(m_origR, {"R"}) ? static_cast<QWidget*>(m_pick) : m_ok;
    }
    QLineEdit* textR;
    QPushButton* m_pick;
    SelectResistor* m_picker = nullptr;
};

// ---- Semiconductors -------------------------------------------------------------------------

const char* SemiClass(SemiKind k, bool picker) {
    // The name serves as the object name of the sheet, and a picker's title is made from it too: a
    // bipolar picker is "SelectBJT" and is headed "Select BJT".
    switch (k) {
    case SemiKind::Diode: return picker ? "SelectDiode" : "DiodeEditor";
    case SemiKind::Bipolar: return picker ? "SelectBJT" : "BJTeditor";
    case SemiKind::Mosfet: return picker ? "SelectMOS" : "MOSeditor";
    case SemiKind::Jfet: return picker ? "SelectJFET" : "JFETeditor";
    }
    return "";
}

// Headings in the order of SemiColumns. OnColumn uses the clicked column as an index into the same
// list, so headings and sort keys stay in step.
QStringList SemiTitles(SemiKind k) {
    QStringList t;
    for (const SemiColumn& c : SemiColumns(k)) t << c.title;
    return t;
}

class SemiEditor;

class SemiPicker : public PickerSheet {
public:
    // Takes references to three members of the editor. The polarity is read at each filling, so
    // one picker serves parts of either polarity as the editor moves between them; name and type
    // are written on OK.
    SemiPicker(QWidget* owner, SemiKind kind, std::string& name, std::string& type, char& polarity)
        : PickerSheet(owner, SemiClass(kind, true), SemiTitles(kind)),
          m_kind(kind), m_name(name), m_type(type), m_polarity(polarity) {
        auto* copy = new QPushButton("Copy Model");
        copy->setObjectName("copy");
        m_row->insertWidget(0, copy);
        // Puts the model line of the selected part on the clipboard and leaves the sheet open.
        // Without a selection, or for a part with an empty line, the clipboard keeps what it had.
        connect(copy, &QPushButton::clicked, this, [this] {
            const int s = Selected();
            if (s >= 0 && !m_rows[size_t(s)].line.empty())
                QGuiApplication::clipboard()->setText(L1(m_rows[size_t(s)].line));
        });
    }
    // Each opening starts from the reset sort order. Nothing is returned, as no match is no
    // special case here: the table is simply empty and the user can cancel.
    void UpdateGUIfromData() {
        ResetSemiSortOrder(m_kind);
        m_rows = FindSemis(m_kind, m_polarity);
        Reload();
        SelectName(m_name);
    }

private:
    void Reload() {
        Fill(int(m_rows.size()),
             [this](int r, int c) { return SemiCell(m_kind, m_rows[size_t(r)], c); });
    }
    // Finds a part by name without regard to case; the first match wins. An empty or unknown name
    // leaves no row selected.
    void SelectName(const std::string& name) {
        m_table->clearSelection();
        if (name.empty()) return;
        for (size_t i = 0; i < m_rows.size(); i++)
            if (strcasecmp(m_rows[i].name.c_str(), name.c_str()) == 0) {
                Select(int(i));
                return;
            }
    }
    void OnColumn(int c) override {
        const int key = SemiColumns(m_kind)[size_t(c)].key;
        // A key of 0 marks a column that does not sort, and a click on it changes nothing.
        if (!key) return;
        // The name has to be copied out before the sort, because the selected row number belongs
        // to a different part afterwards.
        const std::string keep = Selected() >= 0 ? m_rows[size_t(Selected())].name : "";
        std::vector<int>& order = SemiSortOrder(m_kind);
        BumpSortOrder(order.data(), order.size(), key);
        SortSemiRows(m_kind, m_rows);
        Reload();
        if (!keep.empty()) SelectName(keep);
    }
    void OnOK() override {
        const int s = Selected();
        if (s >= 0) {
            m_name = m_rows[size_t(s)].name;
            // The type is passed on for diodes alone, where it later chooses the symbol. For the
            // other kinds the editor's m_type stays empty.
            if (m_kind == SemiKind::Diode) m_type = m_rows[size_t(s)].type;
        }
        m_rows.clear();
        endSheet(s >= 0 ? 1 : 0);
    }
    void OnCancel() override {
        m_rows.clear();
        endSheet(0);
    }
    SemiKind m_kind;
    std::string &m_name, &m_type;
    char& m_polarity;
    std::vector<SemiRow> m_rows;
};

class SemiEditor : public PartSheet {
public:
    SemiEditor(QWidget* owner, SemiKind kind) : PartSheet(owner, SemiClass(kind, false)), m_kind(kind) {
        textName = m_rows.Field("Part Number:", "textName", &m_name);
        textMfg = m_rows.Text("Manufacturer:", "textMfg");
        // Indexed by the kind and then by the label, so the kinds must count Diode, Bipolar,
        // Mosfet, Jfet from 0. A kind with more labels than names in its row would run into null
        // names.
        static const char* const kNames[4][4] = {{"textType", "textBV", "textIfor"},
                                                 {"textPolarity", "textVceo", "textIc"},
                                                 {"textPolarity", "textVds", "textRds", "textQg"},
                                                 {"textPolarity"}};
        const std::vector<const char*> labels = SemiDataLabels(kind);
        for (size_t i = 0; i < labels.size(); i++)
            m_data.push_back(m_rows.Text(labels[i], kNames[int(kind)][i]));
        m_pick = AddPickButton("Pick a New Part");
        connect(m_pick, &QPushButton::clicked, this, [this] { OnPickOne(); });
    }
    sComp* m_comp = nullptr;
    std::string m_name, m_origName, m_type;
    char m_polarity = 0;

    // The part name is the component's value attribute, and the other data are looked up from it.
    // If the lookup finds nothing, maker and data stay blank and just the name is shown.
    void UpdateGUIfromData() {
        m_name = m_origName = GetComponentAttributeValue(m_comp, ATTR_VALUE);
        // Cleared at each opening, so a type left from an earlier diode cannot switch the symbol
        // of this one.
        m_type.clear();
        const SemiInfo info = LookupSemi(m_kind, m_comp, m_name);
        m_polarity = info.polarity;
        // Has to come before the rows are filled and before SetTitle, as it empties both the rows
        // and the heading.
        ClearFields();
        if (info.found) {
            textMfg->setText(L1(info.mfg));
            // Goes by the number of rows made in the constructor, so the lookup has to supply as
            // many data texts as there are labels for the kind.
            for (size_t i = 0; i < m_data.size(); i++) m_data[i]->setText(L1(info.data[i]));
        }
        m_rows.Show();
        SetTitle(info.heading);
    }

private:
    void ClearFields() {
        m_title->clear();
        m_rows.Clear();
    }
    // Differs from the shared Pick at the end: picking the part that is already there closes the
    // editor as a cancel, and an empty result is shown as an empty table.
    void OnPickOne() {
        if (!m_picker) m_picker = new SemiPicker(this, m_kind, m_name, m_type, m_polarity);
        m_picker->runSheet([this](int code) {
            if (code != 1) return;
            // Brings the picked name into its field first, because OnOK reads the field back into
            // m_name.
            m_rows.Show();
            if (m_name != m_origName) OnOK();
            else OnCancel();
        });
        m_picker->UpdateGUIfromData();
    }
    void OnOK() override {
        m_rows.Read();
        // The sheet is kept for the next part, so its texts are wiped at closing. The name to
        // compare was read out just before and is not lost with the field.
        ClearFields();
        endSheet(m_name != m_origName ? 1 : 0);
    }
    void OnCancel() override {
        ClearFields();
        endSheet(0);
    }
    QWidget* PointerTarget() override {
        return SemiAimAtPicker(m_kind, m_origName) ? static_cast<QWidget*>(m_pick) : m_ok;
    }
    SemiKind m_kind;
    QLineEdit* textName;
    QLabel* textMfg;
    std::vector<QLabel*> m_data;
    QPushButton* m_pick;
    SemiPicker* m_picker = nullptr;
};

// ---- Ferrite bead -----------------------------------------------------------------------------

class BeadEditor : public PartSheet {
public:
    explicit BeadEditor(QWidget* owner) : PartSheet(owner, "BeadEditor") {
        textL = m_rows.Field("Inductance[H]:", "textL", &m_v.L);
        textRser = m_rows.Field("Series Resistance[Ω]:", "textRser", &m_v.Rser);
        textRpar = m_rows.Field("Parallel Resistance[Ω]:", "textRpar", &m_v.Rpar);
        textCpar = m_rows.Field("Parallel Capacitance[F]:", "textCpar", &m_v.Cpar);
        textMfg = m_rows.Field("Manufacturer:", "textMfg", &m_v.mfg);
        textPN = m_rows.Field("Part Number:", "textPN", &m_v.PN);
        // These three figures are plain texts worked out from the four electrical fields. They are
        // not part of the values and are not written to the component.
        Z100Mhz = m_rows.Text("Impedance at 100MHz[Ω]:", "Z100Mhz");
        Zmax = m_rows.Text("Zmax[Ω]:", "Zmax");
        FreqZmax = m_rows.Text("Frequency of Zmax[MHz]:", "FreqZmax");
        FreqLabel = m_rows.LabelOf(FreqZmax, "FreqLabel");
        m_pick = AddPickButton("Select Bead");
        for (QLineEdit* e : {textL, textRser, textRpar, textCpar})
            connect(e, &QLineEdit::textEdited, this, [this] { CheckMfgPN(); });
        connect(m_pick, &QPushButton::clicked, this, [this] { Pick(m_picker, m_v); });
    }
    sComp* m_comp = nullptr;
    InductorValues m_v, m_orig;

    void UpdateGUIfromData() {
        SetTitle(std::string("Edit Bead ") + GetComponentName(m_comp));
        m_v = m_orig = ReadInductor(m_comp);
        m_rows.Show();
        // Called by hand, since filling the fields does not count as typing and would leave the
        // impedance figures unset. It reads the boxes, so it has to follow Show.
        CheckMfgPN();
    }

private:
    void CheckMfgPN() {
        const std::string L = FromL1(textL->text()), Rs = FromL1(textRser->text()),
                          Rp = FromL1(textRpar->text()), Cp = FromL1(textCpar->text());
        const PartFields f = InductorPartFields(m_v, L, Rs, Rp, Cp);
        // No early return here, unlike in the capacitor and inductor editors: the figures below
        // must follow each keystroke, whether or not maker and number are shown anew.
        if (f.shown) {
            textMfg->setText(L1(f.mfg));
            textPN->setText(L1(f.pn));
        }
        const BeadFigures b = BeadEditorFigures(L, Rs, Rp, Cp);
        Z100Mhz->setText(L1(b.z100));
        Zmax->setText(L1(b.zmax));
        FreqZmax->setText(L1(b.freq));
        // An empty label text means no change, so the label keeps what it showed before.
        if (!b.freqLabel.empty()) FreqLabel->setText(L1(b.freqLabel));
    }
    // Ipk has no field on this sheet, so within it only a picked bead can make it differ. It is
    // compared all the same, since the write that follows takes the whole of m_v.
    void OnOK() override {
        m_rows.Read();
        // Maker and part number alone do not count as a change.
        const bool changed = m_v.L != m_orig.L || m_v.Ipk != m_orig.Ipk ||
                             m_v.Rser != m_orig.Rser || m_v.Rpar != m_orig.Rpar ||
                             m_v.Cpar != m_orig.Cpar;
        endSheet(changed ? 1 : 0);
    }
    QWidget* PointerTarget() override {
        return AimAtPicker(m_orig.L, {"L"}) ? static_cast<QWidget*>(m_pick) : m_ok;
    }
    QLineEdit *textL, *textRser, *textRpar, *textCpar, *textMfg, *textPN;
    QLabel *Z100Mhz, *Zmax, *FreqZmax, *FreqLabel;
    QPushButton* m_pick;
    SelectBead* m_picker = nullptr;
};

// ---- Independent sources ----------------------------------------------------------------------

// The point table's view: Tab moves to the next row's time cell, Shift-Tab to the previous
// row's value cell.
class PWLtableView : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // From row 2 of 5, Tab opens the time cell of row 3, and Shift-Tab opens the value cell of row
    // 1. On the last or first row the key is swallowed and nothing moves. The cells must exist,
    // which Reload ensures by filling both columns.
    void keyPressEvent(QKeyEvent* e) override {
        const int row = currentRow();
        if (e->key() == Qt::Key_Tab && e->modifiers() == Qt::NoModifier) {
            if (row >= 0 && row + 1 < rowCount()) {
                selectRow(row + 1);
                setCurrentCell(row + 1, 0);
                editItem(item(row + 1, 0));
            }
            return;
        }
        if (e->key() == Qt::Key_Backtab) {
            if (row > 0) {
                selectRow(row - 1);
                setCurrentCell(row - 1, 1);
                editItem(item(row - 1, 1));
            }
            return;
        }
        QTableWidget::keyPressEvent(e);
    }
    // Refusing the focus change makes Qt hand Tab to keyPressEvent; otherwise the key would move
    // on to the buttons below the table.
    bool focusNextPrevChild(bool) override { return false; }
};

class AdditionalPWLpointsEditor : public Sheet {
public:
    // m_points works on the same source data as the sheet that opened this one, so an edited cell
    // takes effect there at once. That is why Cancel has to restore and cannot simply close.
    AdditionalPWLpointsEditor(QWidget* owner, SourceData& d) : Sheet(owner), m_d(d), m_points(d) {
        setObjectName("AdditionalPWLpointsEditor");
        setWindowTitle("PWL points");
        resize(360, 420);
        auto* outer = new QVBoxLayout(this);
        m_tableView = new PWLtableView(0, 2);
        m_tableView->setObjectName("m_tableView");
        m_tableView->verticalHeader()->hide();
        m_tableView->horizontalHeader()->setStretchLastSection(true);
        outer->addWidget(m_tableView);
        auto* row = new QHBoxLayout;
        insertButton = AddNamedButton(row, "Insert", "insertButton");
        deleteButton = AddNamedButton(row, "Delete", "deleteButton");
        row->addStretch(1);
        auto* cancel = AddNamedButton(row, "Cancel", "m_CancelButton");
        auto* ok = AddNamedButton(row, "OK", "m_OKbutton");
        outer->addLayout(row);
        connect(m_tableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
            // Filling the table raises itemChanged as well. Without this test each reload would
            // write its own texts back as if they had been typed.
            if (m_loading) return;
            const bool grew = m_points.SetCell(it->row(), it->column(), FromL1(it->text()));
            // An entry can lengthen the table, and the new row appears only after a refill. The
            // item in hand is replaced by that and must not be used afterwards.
            if (grew) Reload();
        });
        // A click sets the row that Insert and Delete work on. Before the first click it is -1 and
        // both buttons are disabled, so neither is called without a row.
        connect(m_tableView, &QTableWidget::cellClicked, this, [this](int r, int) {
            m_row = r;
            Buttons();
        });
        connect(insertButton, &QPushButton::clicked, this, [this] {
            m_points.InsertPoint(m_row);
            Reload();
        });
        connect(deleteButton, &QPushButton::clicked, this, [this] {
            m_points.DeletePoint(m_row);
            Reload();
        });
        connect(ok, &QPushButton::clicked, this, [this] {
            // Moving the focus to the table closes an open cell editor, and its text then goes
            // through itemChanged into m_points. This has to happen before Changed is asked, or
            // the last entry would be missed.
            if (QWidget* editor = m_tableView->focusWidget();
                editor && editor != m_tableView && m_tableView->isAncestorOf(editor))
                m_tableView->setFocus();  // commits the cell being edited
            endSheet(m_points.Changed() ? 1 : 0);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    }
    // To be called before each run: Open starts a new editing round that Restore can return to,
    // and the heading of the value column follows the kind of source.
    void UpdateGUIfromData() {
        m_points.Open();
        m_row = -1;
        m_tableView->setHorizontalHeaderLabels(
            {"Time[s]", m_d.isVoltage ? "Value[V]" : "Value[A]"});
        Reload();
    }

protected:
    // Escape reaches a dialog through reject, so it is led to OnCancel and the points are put back
    // as they are with the button.
    void reject() override { OnCancel(); }

private:
    void OnCancel() {
        m_points.Restore();
        endSheet(0);
    }
    void Reload() {
        m_loading = true;
        m_tableView->setRowCount(m_points.Rows());
        for (int r = 0; r < m_points.Rows(); r++)
            for (int c = 0; c < 2; c++)
                m_tableView->setItem(r, c, new QTableWidgetItem(L1(m_points.Cell(r, c))));
        m_loading = false;
        Buttons();
    }
    void Buttons() {
        insertButton->setEnabled(m_row >= 0);
        // A point takes two coefficients, a time and a value. With Ncoeff at 4 there are two
        // points and one may go; at 2 the last one is left and the button is disabled.
        deleteButton->setEnabled(m_row >= 0 && m_d.Ncoeff > 2);
    }
    SourceData& m_d;
    PwlTable m_points;
    PWLtableView* m_tableView;
    QPushButton *insertButton, *deleteButton;
    long m_row = -1;
    bool m_loading = false;
};

class AdvancedIndepSourceEditor : public PartSheet {
public:
    // Edits the SourceEdit of the plain source editor in place and reads the directory from there
    // too. Both belong to the sheet that owns this one and outlive it.
    AdvancedIndepSourceEditor(QWidget* owner, SourceEdit& edit, std::string& topDir)
        : PartSheet(owner, "AdvancedIndepSourceEditor"), m_edit(edit), m_topDir(topDir) {
        auto* grid = new QGridLayout;
        m_body->addLayout(grid);
        auto* functions = new QGroupBox("Functions");
        auto* fl = new QGridLayout(functions);
        style = new QComboBox;
        style->setObjectName("style");
        fl->addWidget(style, 0, 0, 1, 2);
        // Pair k sits in grid row k + 1 below the menu, so the eighth pair takes row 8 and the
        // file row starts at 9. The object names count from 1, the arrays from 0.
        for (int k = 0; k < 8; k++) {
            labelParam[k] = new QLabel;
            labelParam[k]->setObjectName(QString("labelParam%1").arg(k + 1));
            textParam[k] = new QLineEdit;
            textParam[k]->setObjectName(QString("textParam%1").arg(k + 1));
            fl->addWidget(labelParam[k], k + 1, 0);
            fl->addWidget(textParam[k], k + 1, 1);
        }
        labelPath = new QLabel("PWL File:");
        labelPath->setObjectName("labelPath");
        path = new QLineEdit;
        path->setObjectName("path");
        browse = new QPushButton("Browse");
        browse->setObjectName("browse");
        fl->addWidget(labelPath, 9, 0);
        fl->addWidget(path, 9, 1);
        fl->addWidget(browse, 10, 1);
        AddPWLpoints = new QPushButton("Additional PWL Points");
        AddPWLpoints->setObjectName("AddPWLpoints");
        fl->addWidget(AddPWLpoints, 11, 1);
        makeFunctionVis = new QCheckBox("Make this information visible on schematic");
        makeFunctionVis->setObjectName("makeFunctionVis");
        fl->addWidget(makeFunctionVis, 12, 0, 1, 2);
        grid->addWidget(functions, 0, 0, 2, 1);

        // The rows below are tied to members of this object. The owner resets it by assignment,
        // which leaves it at the same address, so the ties hold from one opening to the next.
        SourceData& d = m_edit.d;
        auto* ac = new QGroupBox("Small signal AC analysis(.AC)");
        ac->setLayout(m_acRows.form());
        m_acRows.Field("AC Amplitude:", "textACamp", &d.ACamp);
        m_acRows.Field("AC Phase:", "textACphase", &d.ACphase);
        m_acRows.Check("Make this information visible on schematic", "makeACvalueSVis",
                       &d.makeACvalueSVis);
        grid->addWidget(ac, 0, 1);

        parasiticProperties = new QGroupBox("Parasitic Impedances");
        parasiticProperties->setObjectName("parasiticProperties");
        parasiticProperties->setLayout(m_parasiticRows.form());
        textRser = m_parasiticRows.Field("Series Resistance[Ω]:", "textRser", &d.Rser);
        labelRser = m_parasiticRows.LabelOf(textRser);
        textCpar = m_parasiticRows.Field("Parallel Capacitance[F]:", "textCpar", &d.Cpar);
        labelCpar = m_parasiticRows.LabelOf(textCpar);
        isActiveLoad = m_parasiticRows.Check("This is an active load", "isActiveLoad", &d.activeLoad);
        m_parasiticRows.Check("Make this information visible on schematic", "makeParasiticVis",
                              &d.makeParasiticVis);
        grid->addWidget(parasiticProperties, 1, 1);

        // activated reports a choice by the user and not setCurrentIndex, so code that sets the
        // menu calls OnCombo itself.
        connect(style, &QComboBox::activated, this, [this] { OnCombo(); });
        connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
        connect(AddPWLpoints, &QPushButton::clicked, this, [this] { OnAdditionalPWLpoints(); });
    }
    std::string m_heading;

    // One sheet serves both kinds of source, so each opening sets the visible parts again: series
    // resistance and parallel capacitance for a voltage source, the active load box for a current
    // source.
    void UpdateGUIfromData() {
        SourceData& d = m_edit.d;
        SetTitle(m_heading);
        labelRser->setVisible(d.isVoltage);
        textRser->setVisible(d.isVoltage);
        labelCpar->setVisible(d.isVoltage);
        textCpar->setVisible(d.isVoltage);
        isActiveLoad->setVisible(!d.isVoltage);
        parasiticProperties->setTitle(d.isVoltage ? "Parasitic Impedances" : "Parasitic Property");
        // The menu depends on the kind of source and is built anew. Clearing it leaves no current
        // entry, so the stored function is turned into a valid one and selected at once.
        style->clear();
        for (const char* item : FunctionMenuItems(d.isVoltage)) style->addItem(QString::fromUtf8(item));
        style->setCurrentIndex(NormalisedFunction(d.isVoltage, d.functionType));
        OnCombo();
        FromCoeffToFields();
        m_acRows.Show();
        m_parasiticRows.Show();
        // The file path and the visibility box of the function are not in the bound rows, so they
        // are filled here and read back in UpdateDataFromGUI.
        path->setText(L1(d.pwlFile));
        makeFunctionVis->setChecked(d.makeFunctionVis);
    }

private:
    void OnCombo() {
        const bool v = m_edit.d.isVoltage;
        int index = style->currentIndex();
        // Valid entries are 0 to 6 for a voltage source and 0 to 7 for a current source. Index 7
        // is thus kept for a current source and normalised for a voltage source, as is -1 for no
        // entry.
        if (index < 0 || index > (v ? 6 : 7)) {
            index = NormalisedFunction(v, index);
            style->setCurrentIndex(index);
        }
        for (int k = 0; k < 8; k++) {
            // A null label means that the function has no such parameter, and the pair is hidden.
            // The text in a hidden box stays, so it is there again if the user returns to the
            // earlier function.
            const char* label = CoefficientLabel(v, index, k);
            if (label) labelParam[k]->setText(QString::fromUtf8(label));
            labelParam[k]->setVisible(label != nullptr);
            textParam[k]->setVisible(label != nullptr);
        }
        AddPWLpoints->setVisible(index == kSrcPwl);
        labelPath->setVisible(index == kSrcPwlFile);
        path->setVisible(index == kSrcPwlFile);
        browse->setVisible(index == kSrcPwlFile);
    }
    void FromCoeffToFields() {
        for (int k = 0; k < 8; k++) {
            // A coefficient that does not exist comes back as null and empties its box, which
            // clears texts left from the source edited before.
            const std::string* s = m_edit.d.Coeff(unsigned(k));
            textParam[k]->setText(s ? L1(*s) : QString());
        }
    }
    // Gathers the whole sheet into the source data. The function type is set before the fields are
    // copied, because their meaning as coefficients depends on it.
    void UpdateDataFromGUI() {
        SourceData& d = m_edit.d;
        m_acRows.Read();
        m_parasiticRows.Read();
        d.pwlFile = FromL1(path->text());
        d.functionType = NormalisedFunction(d.isVoltage, style->currentIndex());
        std::string fields[8];
        bool shown[8];
        for (int k = 0; k < 8; k++) {
            fields[k] = FromL1(textParam[k]->text());
            // isHidden tells what OnCombo asked for, whether or not the sheet itself is on the
            // screen, so parameters that do not belong to the function are marked as not shown.
            shown[k] = !textParam[k]->isHidden();
        }
        CopyFieldsToCoefficients(d, fields, shown);
        d.makeFunctionVis = makeFunctionVis->isChecked();
        // Each of the three visibility boxes drives one displayed attribute: the function the
        // value, the AC data the second value, and the parasitics the SPICE line.
        d.valueVisible = d.makeFunctionVis;
        d.value2Visible = d.makeACvalueSVis;
        d.spicelineVisible = d.makeParasiticVis;
    }
    // Ends with 1 even when nothing was altered; whether the component really changes is settled
    // by Apply in the owner's Finish.
    void OnOK() override {
        UpdateDataFromGUI();
        endSheet(1);
    }
    // The dialog starts in the schematic's folder and keeps just the file name of the present
    // path: with /a/b as the folder, pts/in.txt is offered as /a/b/in.txt. An empty answer means
    // cancelled and changes nothing.
    void OnBrowse() {
        const QString start = L1(m_topDir);
        QString name = QFileDialog::getOpenFileName(this, "Specifiy File containing PWL points",
                                                    path->text().isEmpty() ? start
                                                    : start + "/" + QFileInfo(path->text()).fileName());
        if (name.isEmpty()) return;
        m_edit.d.pwlFile = FromL1(name);
        path->setText(name);
    }
    void OnAdditionalPWLpoints() {
        // The table edits the stored coefficients, so what stands in the boxes has to be stored
        // first, or the table would open on older values.
        UpdateDataFromGUI();
        if (!m_points) m_points = new AdditionalPWLpointsEditor(this, m_edit.d);
        m_points->UpdateGUIfromData();
        m_points->runSheet([this](int code) {
            // The first points are shown in the boxes of this sheet too, so they are refreshed
            // after OK. Otherwise the next UpdateDataFromGUI would write the old texts over the
            // edited points.
            if (code) FromCoeffToFields();
        });
    }
    SourceEdit& m_edit;
    std::string& m_topDir;
    QComboBox* style;
    QLabel* labelParam[8];
    QLineEdit* textParam[8];
    QLabel *labelPath, *labelRser, *labelCpar;
    QLineEdit *path, *textRser, *textCpar;
    QPushButton *browse, *AddPWLpoints;
    QCheckBox *makeFunctionVis, *isActiveLoad;
    QGroupBox* parasiticProperties;
    // The rows of the two groups, as wide as their texts.
    SheetRows m_acRows{new QFormLayout, 0}, m_parasiticRows{new QFormLayout, 0};
    AdditionalPWLpointsEditor* m_points = nullptr;
};

class IndepSourceEditor : public PartSheet {
public:
    explicit IndepSourceEditor(QWidget* owner) : PartSheet(owner, "IndepSourceEditor") {
        // Not tied to a member: the box stands for coefficient 0, and that is a DC value only
        // while the function is plain DC. It is filled and read by hand.
        textDCvalue = m_rows.Field("DC value[V]", "textDCvalue");
        labelDCvalue = m_rows.LabelOf(textDCvalue, "labelDCvalue");
        textRser = m_rows.Field("Series Resistance[Ω]:", "textRser", &m_edit.d.Rser);
        labelRser = m_rows.LabelOf(textRser, "labelRser");
        auto* advanced = new QPushButton("Advanced");
        advanced->setObjectName("advanced");
        m_buttons->insertWidget(0, advanced);
        connect(advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    }
    sComp* m_comp = nullptr;
    // Takes the undo step. It is handed to Apply together with the component, so the code that
    // runs this editor takes no step of its own.
    std::function<void()> m_snapshot;
    std::string m_topHierarchyDir;
    SourceEdit m_edit;
    bool m_changed = false;

    void UpdateGUIfromData() {
        // Fills m_edit.d from the component, so it has to come before everything below. The
        // description in m_edit.info is set by the caller before this.
        m_edit.Open(m_comp);
        const bool v = m_edit.d.isVoltage;
        SetTitle(m_edit.Heading(m_comp));
        labelDCvalue->setText(v ? "DC value[V]" : "DC value[A]:");
        labelRser->setVisible(v);
        textRser->setVisible(v);
        const std::string* dc = m_edit.d.Coeff(0);
        // Stays blank for a source with another function, and OnOK then leaves the coefficients
        // alone, so a pulse does not lose its first parameter to this box.
        textDCvalue->setText(m_edit.d.functionType == kSrcDC && dc ? L1(*dc) : QString());
        m_rows.Show();
        // Sources too rich for this sheet go straight on to the advanced one. The call is queued
        // because the editor is filled before it runs, and by the time it arrives the sheet may
        // have ended, which isRunning checks.
        if (m_edit.NeedsAdvanced()) QMetaObject::invokeMethod(this, [this] {
            if (isRunning()) OnAdvanced();
        }, Qt::QueuedConnection);
    }
    AdvancedIndepSourceEditor* advancedEditor() const { return m_advanced; }

private:
    // Stores what has been typed so far, so that the advanced sheet opens on the same DC value and
    // series resistance.
    void OnAdvanced() {
        if (m_edit.d.functionType == kSrcDC && m_edit.d.Ncoeff)
            m_edit.d.SetCoeff(0, FromL1(textDCvalue->text()));
        m_rows.Read();
        if (!m_advanced) m_advanced = new AdvancedIndepSourceEditor(this, m_edit, m_topHierarchyDir);
        m_advanced->m_heading = FromL1(m_title->text());
        // This nested sheet is not opened through PartEditors::Opened, so the request to move the
        // pointer is renewed here.
        m_advanced->m_mouseAutoPositioned = false;
        m_advanced->UpdateGUIfromData();
        m_advanced->runSheet([this](int code) {
            // The advanced sheet decides for both: its OK applies the edit and closes this editor
            // as well, and its Cancel cancels this one too.
            if (code) Finish();
            else OnCancel();
        });
    }
    void OnOK() override {
        if (m_edit.d.functionType == kSrcDC && m_edit.d.Ncoeff)
            m_edit.d.SetCoeff(0, TrimWhite(FromL1(textDCvalue->text())));
        m_rows.Read();
        Finish();
    }
    void Finish() {
        // Apply needs m_comp, which the runner clears once this sheet has ended, so it comes
        // before endSheet. The data are then reset to drop this source's coefficients until the
        // next Open.
        m_changed = m_edit.Apply(m_comp, m_snapshot);
        m_edit.d = SourceData();
        endSheet(m_changed ? 1 : 0);
    }
    void OnCancel() override {
        m_edit.d = SourceData();
        endSheet(0);
    }
    QLabel *labelDCvalue, *labelRser;
    QLineEdit *textDCvalue, *textRser;
    AdvancedIndepSourceEditor* m_advanced = nullptr;
};

// ---- Monolithic MOSFET ------------------------------------------------------------------------

class MOS4editor : public PartSheet {
public:
    // The statement and the single fields show the same data. Typing in one side rewrites the
    // other through setText, which does not raise textEdited, so the two handlers do not call each
    // other in a circle.
    explicit MOS4editor(QWidget* owner) : PartSheet(owner, "MOS4editor") {
        textModel = m_rows.Field("Model Name:", "textModel");
        // Labels, names, m_fields and m_edit.params share one index: 0 is the length and 6 the
        // multiplier. A new parameter has to be added at the same place in each of them.
        static const char* const kLabels[7] = {"Length(L)[m]:", "Width(W)[m]:",
                                               "Drain Area(AD)[m²]:", "Source Area(AS)[m²]:",
                                               "Drain Perimeter(PD)[m]:",
                                               "Source Perimeter(PS)[m]:", "Multiplier(M):"};
        static const char* const kNames[7] = {"textL", "textW", "textAD", "textAS",
                                              "textPD", "textPS", "textM"};
        for (int i = 0; i < 7; i++) {
            m_fields[i] = m_rows.Field(kLabels[i], kNames[i]);
            connect(m_fields[i], &QLineEdit::textEdited, this, [this] { OnChangeIndividualValue(); });
        }
        connect(textModel, &QLineEdit::textEdited, this, [this] { OnChangeIndividualValue(); });
        textResult = m_rows.Field("Instance statement:", "textResult");
        textResult->setMinimumWidth(360);
        connect(textResult, &QLineEdit::textEdited, this, [this] { OnChangeMosStatement(); });
    }
    sComp* m_comp = nullptr;
    std::function<void()> m_snapshot;
    Mos4Edit m_edit;

    void UpdateGUIfromData() {
        SetTitle(std::string("Edit Monolithic MOSFET ") + GetComponentName(m_comp));
        m_edit.Open(m_comp);
        textResult->setText(L1(m_edit.value));
        ShowFields();
    }

private:
    void ShowFields() {
        textModel->setText(L1(m_edit.model));
        for (int i = 0; i < 7; i++) m_fields[i]->setText(L1(m_edit.params[i]));
    }
    // Takes the typed statement apart into the fields. The statement box itself is not rewritten,
    // so the text and the cursor are left alone while the user types.
    void OnChangeMosStatement() {
        m_edit.StatementChanged(FromL1(textResult->text()));
        ShowFields();
    }
    // Passes the model and all seven fields together, because the statement is composed as a
    // whole, whichever field was edited.
    void OnChangeIndividualValue() {
        std::string f[7];
        for (int i = 0; i < 7; i++) f[i] = FromL1(m_fields[i]->text());
        m_edit.FieldsChanged(FromL1(textModel->text()), f);
        textResult->setText(L1(m_edit.value));
    }
    // Apply writes the component itself and takes the undo step through m_snapshot, so the caller
    // just has to redraw after code 1.
    void OnOK() override { endSheet(m_edit.Apply(m_comp, m_snapshot) ? 1 : 0); }
    QLineEdit *textModel, *textResult;
    QLineEdit* m_fields[7];
};

// ---- Generic component editor ---------------------------------------------------------------

class GenericComponentEditor : public PartSheet {
public:
    explicit GenericComponentEditor(QWidget* owner) : PartSheet(owner, "GenericComponentEditor") {
        resize(560, 420);
        m_tableView = new QTableWidget(0, 3);
        m_tableView->setObjectName("m_tableView");
        m_tableView->setHorizontalHeaderLabels({"Attribute", "Value", "Vis."});
        m_tableView->verticalHeader()->hide();
        m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
        // No click or key opens a cell by itself. OnTableView does it with editItem, which works
        // regardless of this setting and keeps the name and visibility columns from being typed
        // into.
        m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_tableView->setColumnWidth(0, 100);
        m_tableView->setColumnWidth(2, 50);
        m_tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        m_body->addWidget(m_tableView);
        m_desc = new QLabel;
        m_desc->setObjectName("m_desc");
        m_desc->setWordWrap(true);
        m_body->addWidget(m_desc);
        auto* row = new QHBoxLayout;
        m_symbolPath = new QLineEdit;
        m_symbolPath->setObjectName("m_symbolPath");
        auto* open = new QPushButton("Open Symbol");
        open->setObjectName("m_OpenSymbol");
        row->addWidget(new QLabel("Symbol:"));
        row->addWidget(m_symbolPath, 1);
        row->addWidget(open);
        m_body->addLayout(row);
        // The schematic of the part and the list of every part: kept hidden.
        auto* schRow = new QHBoxLayout;
        m_schematicPath = new QLineEdit;
        m_schematicPath->setObjectName("m_schematicPath");
        m_schematicPath->setReadOnly(true);
        m_OpenSchematic = new QPushButton("Open Schematic");
        m_OpenSchematic->setObjectName("m_OpenSchematic");
        m_listAllButton = new QPushButton("List All");
        m_listAllButton->setObjectName("m_listAll");
        schRow->addWidget(m_schematicPath, 1);
        schRow->addWidget(m_OpenSchematic);
        schRow->addWidget(m_listAllButton);
        m_body->addLayout(schRow);
        connect(m_OpenSchematic, &QPushButton::clicked, this, [this] { OnOpenSchematic(); });
        connect(m_tableView, &QTableWidget::itemSelectionChanged, this, [this] { UpdateDescription(); });
        connect(m_tableView, &QTableWidget::cellClicked, this, [this](int r, int c) { OnTableView(r, c); });
        connect(m_tableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
            // Leaves out changes made by Reload and those outside the value column. The row is
            // checked because m_rows is emptied at closing, while the table still has its old
            // rows.
            if (m_loading || it->column() != 1 || it->row() >= int(m_rows.size())) return;
            m_rows[size_t(it->row())].value = FromL1(it->text());
            Reload();
        });
        connect(m_symbolPath, &QLineEdit::textEdited, this, [this] { SymbolPathEdited(); });
        connect(open, &QPushButton::clicked, this, [this] { OnOpenSymbol(); });
    }
    sComp* m_comp = nullptr;
    std::function<void()> m_snapshot;
    // Hides the SheetRows member of the same name in the base class. Within this editor m_rows
    // means these attribute rows, in the order of the table.
    std::vector<AttributeRow> m_rows;

    // The table takes the keys. The base class would choose the symbol path, the first field open
    // to editing, and a stray key there would bring up the question about changing the symbol.
    QWidget* FocusTarget() override { return m_tableView; }

    // False when the component has no symbol (the sheet is not opened).
    bool UpdateGUIfromData() {
        // Forgets the row clicked in the last opening, so that the first click on it again selects
        // and does not edit.
        m_lastRowClicked = -1;
        for (QWidget* w : std::initializer_list<QWidget*>{m_OpenSchematic, m_schematicPath,
                                                          m_listAllButton})
            w->hide();
        m_desc->clear();
        m_okToEditSymbolPath = false;
        const sSymbol* sym = ComponentSymbol(m_comp);
        if (!sym) return false;
        // The file's own path, as it is spelt on disk (the table's name is folded to lower
        // case for look-ups).
        const char* file = m_comp->symIdx >= 0 ? SymbolFilePath(uint32_t(m_comp->symIdx)) : nullptr;
        // Falls back to the symbol's own name when the part has no file index or the file has no
        // path. This text is also what later edits of the path are compared with.
        m_symPath = file && *file ? file : sym->name;
        m_symbolPath->setText(L1(m_symPath));
        SetTitle(std::string("Edit ") + GetComponentName(m_comp));
        m_rows = GenericRows(m_comp);
        Reload();
        return true;
    }

private:
    void Reload() {
        // The refill raises itemChanged for each cell; the flag keeps the handler from taking
        // these for edits and calling Reload again.
        m_loading = true;
        m_tableView->setRowCount(int(m_rows.size()));
        for (size_t i = 0; i < m_rows.size(); i++) {
            m_tableView->setItem(int(i), 0, new QTableWidgetItem(L1(m_rows[i].name)));
            m_tableView->setItem(int(i), 1, new QTableWidgetItem(L1(m_rows[i].value)));
            m_tableView->setItem(int(i), 2, new QTableWidgetItem(m_rows[i].visible ? "X" : ""));
        }
        m_loading = false;
    }
    int SelectedRow() const {
        const auto rows = m_tableView->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void UpdateDescription() { m_desc->setText(GenericRowDescription(SelectedRow())); }
    // The first click on a row selects it and a second one acts. With row 2 already clicked, a
    // click on its Vis. cell turns the X on or off, and a click on its other cells opens the value
    // for typing.
    void OnTableView(int row, int column) {
        UpdateDescription();
        if (row == m_lastRowClicked && row >= 0 && row < int(m_rows.size())) {
            if (column == 2) {
                m_rows[size_t(row)].visible = !m_rows[size_t(row)].visible;
                Reload();
                // The row is selected again after the refill, so it still counts as the row
                // clicked last and the next click on Vis. turns the mark back.
                m_tableView->selectRow(row);
            } else {
                m_tableView->editItem(m_tableView->item(row, 1));
            }
        }
        m_lastRowClicked = SelectedRow();
    }
    void SymbolPathEdited() {
        // Back at the original path, apart from case, the earlier consent lapses, and the next
        // departure from it asks again.
        if (strcasecmp(FromL1(m_symbolPath->text()).c_str(), m_symPath.c_str()) == 0) {
            m_okToEditSymbolPath = false;
            return;
        }
        // Once the user has agreed, further keystrokes pass without a question.
        if (m_okToEditSymbolPath) return;
        bool yes = false;
        // With alerts hooked the question is recorded and counts as answered with No, so the old
        // path comes back.
        if (AlertsHooked()) {
            NoteAlert("Do you really want to change the symbol file?");
        } else {
            QMessageBox box(QMessageBox::Question, "Corvena",
                            "Do you really want to change the symbol file?", QMessageBox::NoButton,
                            this);
            box.setInformativeText(
                "This is an advanced technique.  Usually it's better to delete the component and "
                "then add the desired one so that the instance's attributies get properly "
                "inherited from the symbol.");
            box.addButton("No", QMessageBox::RejectRole);
            QPushButton* y = box.addButton("Yes", QMessageBox::AcceptRole);
            box.exec();
            // Just the Yes button counts as consent; closing the box in another way is a No, and
            // the path is put back. Doing so with setText does not call this method again.
            yes = box.clickedButton() == y;
        }
        if (yes) m_okToEditSymbolPath = true;
        else m_symbolPath->setText(L1(m_symPath));
    }
    void OnOpenSymbol() {
        const std::string p = FromL1(m_symbolPath->text());
        if (!FileExists(p)) {
            vMessageBox("Cannot find the symbol file\n\n\"%s\"", p.c_str());
            return;
        }
        // The flag is raised around the opening so that the symbol does not enter the list of
        // recent files. It goes back to its former value, not to false, in case the caller had
        // already set it.
        const bool was = DoNotAddToMRU;
        DoNotAddToMRU = true;
        Document* doc = OpenDocument(p, "ASYdocument", false);
        DoNotAddToMRU = was;
        if (!doc) vMessageBox1("Trouble opening that file.");
    }
    // The schematic field's path goes, as one path and never through a shell, to the service
    // that opens documents by their kind.
    void OnOpenSchematic() {
        const std::string p = FromL1(m_schematicPath->text());
        if (p.empty()) return;
        std::string error;
        if (!FindOrOpenDocument(p, false, &error)) vMessageBox1("Trouble opening that file.");
    }
    void OnOK() override {
        // The instance name is checked before anything is written. A bad one brings an alert and
        // leaves the sheet open with the user's entries, so it can be corrected.
        for (const AttributeRow& r : m_rows)
            if (r.id == ATTR_INSTNAME) {
                const NameProblem p = ProblemWithName(r.value);
                if (!p.message.empty()) {
                    SheetAlert(this, p.message, p.info, "Bummer");
                    return;
                }
            }
        // Writes the rows and takes the undo step through m_snapshot; the result tells whether
        // there was a change. The rows are needed here and so are emptied just afterwards.
        const bool modified = ApplyGenericRows(m_comp, m_rows, m_snapshot);
        m_rows.clear();
        endSheet(modified ? 1 : 0);
    }
    void OnCancel() override {
        m_rows.clear();
        endSheet(0);
    }
    QTableWidget* m_tableView;
    QLabel* m_desc;
    QLineEdit *m_symbolPath, *m_schematicPath;
    QPushButton *m_OpenSchematic, *m_listAllButton;
    std::string m_symPath;
    int m_lastRowClicked = -1;
    bool m_okToEditSymbolPath = false, m_loading = false;
};

// ---- Parts that may not be edited ---------------------------------------------------------

class QZnoEditDialog : public Sheet {
public:
    QZnoEditDialog(QWidget* owner, const sComp* comp, const std::string& path)
        : Sheet(owner), m_comp(comp), m_path(path) {
        setObjectName("QZnoEditDialog");
        setWindowTitle("Component");
        auto* outer = new QVBoxLayout(this);
        description = new QLabel;
        description->setObjectName("description");
        description->setWordWrap(true);
        description->setMinimumWidth(360);
        outer->addWidget(description);
        auto* row = new QHBoxLayout;
        buttonJig = AddNamedButton(row, "Open Test Fixture", "buttonJig");
        buttonWWW = AddNamedButton(row, "Look Up on the Web", "buttonWWW");
        row->addStretch(1);
        auto* cancel = AddNamedButton(row, "Cancel", "m_CancelButton");
        outer->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, [this] { endSheet(0); });
        // The jig is a schematic: it opens as a document of this program (a failure is not
        // reported).
        connect(buttonJig, &QPushButton::clicked, this, [this] {
            // Copied first, because ending the sheet closes the dialog and leads to its deletion;
            // the fixture is opened after that and must not depend on its members.
            const std::string jig = m_jig;
            endSheet(0);
            FindOrOpenDocument(jig, true);
        });
        connect(buttonWWW, &QPushButton::clicked, this, [this] {
            QDesktopServices::openUrl(QUrl(L1(PartSearchURL(WebHost(), m_product)),
                                           QUrl::StrictMode));
            endSheet(0);
        });
    }
    // The host of the maker's part search (a setting).
    static std::string WebHost() {
        // Read from the environment at each use; a variable that is set but empty counts as not
        // set.
        const char* h = getenv("CORVENA_PART_SEARCH_HOST");
        return h && *h ? h : "parts.corvena.invalid";
    }
    // False when the dialog closes at once.
    bool UpdateGUIfromData() {
        // Works out the texts and buttons from the component, the schematic's path and the user's
        // documents folder. The fixture button can be visible but disabled, and the product and
        // fixture are kept for the clicks.
        const NoEditContents c =
            NoEditDialogContents(m_comp, m_path, UsrDocumentsDirectory.str());
        if (c.closeAtOnce) return false;
        if (c.setDescription) description->setText(L1(c.description));
        m_product = c.product;
        m_jig = c.jig;
        buttonJig->setVisible(c.jigShown);
        buttonJig->setEnabled(c.jigEnabled);
        buttonWWW->setVisible(c.webShown);
        return true;
    }
    std::string m_product, m_jig;

private:
    const sComp* m_comp;
    std::string m_path;
    QLabel* description;
    QPushButton *buttonJig, *buttonWWW;
};

// ---- The view's editors ---------------------------------------------------------------------

// The editors of one view, made on first use; children of the view.
class PartEditors : public QObject {
public:
    // A child of the view, so it is deleted with it. The object name is how OpenPartEditor finds
    // it again.
    explicit PartEditors(SchematicView& view) : QObject(&view), m_view(view) {
        setObjectName("PartEditors");
    }
    // The sheet opened last, which may be closed by now. The editors are kept and stay valid, but
    // the no-edit dialog is deleted on closing, and the pointer then turns null by itself.
    QPointer<QDialog> m_open;

    // A dialog of its own for each opening, deleted when it closes.
    void OpenNoEditDialog(const sComp* comp) {
        const sSchematic* sch = m_view.state().m_sch;
        auto* d = new QZnoEditDialog(&m_view, comp, sch && sch->path ? sch->path : "");
        d->setAttribute(Qt::WA_DeleteOnClose);
        m_open = d;
        // Run before it is filled, as the pickers are: if the contents call for closing at once,
        // endSheet goes through this callback, and the close in it is what deletes the dialog.
        d->runSheet([d](int) { d->close(); });
        if (!d->UpdateGUIfromData()) d->endSheet(0);
    }

    // Returns true when the click has been dealt with here and false when the caller should go on:
    // for an index without a component, or for a block.
    bool Open(int index) {
        sComp* comp = At(index);
        if (!comp) return false;
        const sSymbol* sym = ComponentSymbol(comp);
        if (OpensNoEditDialog(comp, nullptr)) {
            OpenNoEditDialog(comp);
            return true;
        }
        sSchematic* sch = m_view.state().m_sch;
        // The cast to unsigned char is needed because toupper is not defined for negative values,
        // which a plain char can have.
        const char letter = char(toupper((unsigned char)GetSpiceType(comp)));
        auto snapshot = [this] { m_view.state().HistorySnapShot(); };
        switch (letter) {
        case 'C': {
            auto* e = Opened(m_cap, comp);
            e->UpdateGUIfromData();
            // The write runs after the sheet has ended and uses the editor's own m_comp and m_v,
            // which still hold the part and the accepted values at that point.
            RunAndWrite(e, [e] { WriteCapacitor(e->m_comp, e->m_v); });
            return true;
        }
        case 'L': {
            // Beads share the letter L with inductors, so they have to be told apart before the
            // inductor editor is chosen. Both are written by WriteInductor.
            if (IsFerriteBead(comp)) {
                auto* e = Opened(m_bead, comp);
                e->UpdateGUIfromData();
                RunAndWrite(e, [e] { WriteInductor(e->m_comp, e->m_v); });
                return true;
            }
            auto* e = Opened(m_ind, comp);
            e->m_sch = sch;
            e->UpdateGUIfromData();
            RunAndWrite(e, [e] {
                WriteInductor(e->m_comp, e->m_v);
                if (e->m_enablePhaseDot) SwitchInductorSymbol(e->m_comp, e->m_isCoupled);
            });
            return true;
        }
        case 'R': {
            auto* e = Opened(m_res, comp);
            e->UpdateGUIfromData();
            RunAndWrite(e, [e] { SetResistorValues(e->m_comp, e->m_R.c_str(), "", "", "", ""); });
            return true;
        }
        case 'D': return OpenSemi(SemiKind::Diode, comp);
        case 'Q': return OpenSemi(SemiKind::Bipolar, comp);
        case 'J': return OpenSemi(SemiKind::Jfet, comp);
        case 'M': {
            // Up to three pins is a discrete MOSFET, looked up by name; four is a monolithic one
            // with its own statement. Five or more leave the switch and get the general editor,
            // unless the symbol is a block.
            const int pins = NumberOfPins(comp);
            if (pins <= 3) return OpenSemi(SemiKind::Mosfet, comp);
            if (pins == 4) {
                auto* e = Opened(m_mos4, comp);
                e->m_snapshot = snapshot;
                e->UpdateGUIfromData();
                // This editor writes the component and takes the undo step itself, so it is run
                // plainly and the sheet is redrawn after a change.
                Run(e, [this](int code) {
                    if (code == 1) Refresh();
                });
                return true;
            }
            break;
        }
        case 'I':
        case 'V': {
            const std::string info = SourceEdit::Description(comp);
            // A piecewise linear description that the source editor cannot handle goes to the
            // general one, where it can be edited as text. This is tested before the source editor
            // is touched.
            if (UnsupportedPWL(info.c_str())) break;
            auto* e = Opened(m_src, comp);
            e->m_snapshot = snapshot;
            e->m_topHierarchyDir = TopDir(sch);
            e->m_edit.info = info;
            // Filled before it shows, as the other editors are: it opens with its title and
            // its value chosen for typing over.
            e->UpdateGUIfromData();
            RunArranged(e, comp);
            return true;
        }
        default: break;
        }
        // Blocks open the block navigator of the view.
        if (sym && sym->type == kSymBlock) return false;
        // Reached by the letters without an editor of their own and by the parts that left the
        // switch above.
        return OpenGeneral(index);
    }

    // The general component editor of any part, whatever its letter (a modifier held on the
    // right click); a dynamically linked part still opens its no-edit dialog.
    bool OpenGeneral(int index) {
        sComp* comp = At(index);
        if (!comp) return false;
        if (OpensNoEditDialog(comp, nullptr)) {
            OpenNoEditDialog(comp);
            return true;
        }
        auto* e = Opened(m_generic, comp);
        e->m_snapshot = [this] { m_view.state().HistorySnapShot(); };
        // A part without a symbol opens nothing, yet the result is true, so the caller does not
        // try another way.
        if (!e->UpdateGUIfromData()) return true;
        RunArranged(e, comp);
        return true;
    }

private:
    // Gives null when there is no schematic or the index lies outside it. The pointer leads into
    // the schematic's own array, so it holds just as long as that array stays in place.
    sComp* At(int index) const {
        sSchematic* sch = m_view.state().m_sch;
        if (!sch || index < 0 || uint32_t(index) >= sch->nComps) return nullptr;
        return &sch->comp[index];
    }
    // The editor of the slot (made on first use, with the extra arguments after the view) on
    // the component.
    template <class T, class... Args>
    T* Opened(T*& slot, sComp* comp, Args... args) {
        // The editor stays in its slot for the life of the view. The extra arguments count only at
        // the first call, so a slot must always be used with the same ones, as m_semi is with its
        // kind.
        if (!slot) slot = new T(&m_view, args...);
        slot->m_mouseAutoPositioned = false;
        slot->m_comp = comp;
        return slot;
    }
    // Runs an editor whose values the view writes: after OK with a change, one undo step, the
    // write, and the sheet redrawn.
    template <class T, class Write>
    void RunAndWrite(T* e, Write write) {
        // The undo step comes before the write, so that undoing leads back to the part as it was.
        // Any code but 1 leaves the history and the component alone.
        Run(e, [this, write](int code) {
            if (code != 1) return;
            m_view.state().HistorySnapShot();
            write();
            Refresh();
        });
    }
    // Runs an editor that writes the component itself: after a change the attribute windows
    // are arranged again from where they stood before the edit.
    template <class T>
    void RunArranged(T* e, const sComp* comp) {
        // Taken before the sheet runs, as the editor changes the attributes in place. It is shared
        // because the callback is kept in a std::function, which copies what it holds, while the
        // copy itself may be freed just once.
        auto copy = std::make_shared<CompCopy>(comp);
        Run(e, [this, e, copy](int code) {
            if (code == 1) {
                AutoArrangeComponentAttributes2(copy->get(), e->m_comp);
                Refresh();
            }
            // Cleared whether or not there was a change, as the kept editor should not hold on to
            // a component between openings.
            e->m_comp = nullptr;
        });
    }
    void Run(Sheet* s, std::function<void(int)> done) {
        m_open = s;
        // Noted before the sheet appears, because showing it moves the pointer onto a button.
        // After the edit is done the pointer goes back to the part the user clicked.
        const QPoint where = QCursor::pos();
        s->runSheet([this, done = std::move(done), where](int code) {
            done(code);
            QCursor::setPos(where);
        });
    }
    bool OpenSemi(SemiKind kind, sComp* comp) {
        auto* e = Opened(m_semi[int(kind)], comp, kind);
        e->UpdateGUIfromData();
        RunAndWrite(e, [e, kind] {
            SetComponentValue(e->m_comp, e->m_name.c_str());
            // The type is empty unless a diode was picked in this opening, so typing a new part
            // number by hand leaves the symbol as it is.
            if (kind == SemiKind::Diode && !e->m_type.empty()) SwitchDiodeSymbol(e->m_comp, e->m_type);
        });
        return true;
    }
    // The standard diode symbols follow the picked part's type.
    static void SwitchDiodeSymbol(sComp* comp, const std::string& type) {
        // A symbol counts as standard under its bare name or under its path in the symbol folder,
        // in either case regardless of upper and lower case. A part with a symbol of the user's
        // own keeps it.
        static const char* const kSymbols[] = {"diode", "schottky", "zener", "varactor", "LED",
                                               "TVSdiode"};
        bool standard = false;
        for (const char* s : kSymbols)
            if (strcasecmp(comp->symbolName, JoinPath(VRKsymbolPath, s, nullptr).c_str()) == 0 ||
                strcasecmp(comp->symbolName, s) == 0)
                standard = true;
        if (!standard) return;
        // Part type and symbol name differ in two cases: silicon is drawn as "diode" and TVS as
        // "TVSdiode". A type outside this list leaves target null and the symbol unchanged.
        const char* target = nullptr;
        if (strcasecmp(type.c_str(), "schottky") == 0) target = "schottky";
        else if (strcasecmp(type.c_str(), "silicon") == 0) target = "diode";
        else if (strcasecmp(type.c_str(), "zener") == 0) target = "zener";
        else if (strcasecmp(type.c_str(), "varactor") == 0) target = "varactor";
        else if (strcasecmp(type.c_str(), "LED") == 0) target = "LED";
        else if (strcasecmp(type.c_str(), "TVS") == 0) target = "TVSdiode";
        if (!target) return;
        const std::string path = JoinPath(VRKsymbolPath, target, nullptr);
        bool flag = false;
        // Nothing happens when the part already has this symbol. Otherwise the symbol is looked up
        // first, so a part is not switched to one that cannot be found.
        if (strcasecmp(comp->symbolName, path.c_str()) != 0 &&
            LookUpSymbol(path.c_str(), &flag, nullptr))
            SwitchComponentSymbol(comp, path.c_str());
    }
    // The folder of the schematic without the last slash: /a/b/x.sch gives /a/b. A path with no
    // slash, or a schematic without a path, gives an empty string.
    static std::string TopDir(const sSchematic* sch) {
        if (!sch || !sch->path) return "";
        std::string p = sch->path;
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? "" : p.substr(0, slash);
    }
    // The schematic's derived state is brought up to date before the repaint is asked for, so the
    // view draws the part as edited.
    void Refresh() {
        VRKpetitUpdate(m_view.state().m_sch);
        m_view.update();
    }
    SchematicView& m_view;
    CapacitorEditor* m_cap = nullptr;
    InductorEditor* m_ind = nullptr;
    BeadEditor* m_bead = nullptr;
    ResistorEditor* m_res = nullptr;
    SemiEditor* m_semi[4] = {};
    MOS4editor* m_mos4 = nullptr;
    IndepSourceEditor* m_src = nullptr;
    GenericComponentEditor* m_generic = nullptr;
};

}  // namespace

// Hooks the editors into the view. The lambdas hold a bare pointer, which is valid for as long as
// they can be called through the view, since the view owns the object.
void InstallPartEditors(SchematicView& view) {
    auto* editors = new PartEditors(view);
    view.partEditor = [editors](int index) { return editors->Open(index); };
    view.generalEditor = [editors](int index) { return editors->OpenGeneral(index); };
    view.noEditDialog = [editors](const sComp* comp) { editors->OpenNoEditDialog(comp); };
}

QDialog* OpenPartEditor(SchematicView& view) {
    // The class has no Q_OBJECT of its own, so the object name is what identifies it. Looking at
    // direct children only avoids an object of that name deeper in the window.
    auto* editors = view.findChild<PartEditors*>("PartEditors", Qt::FindDirectChildrenOnly);
    if (!editors || !editors->m_open) return nullptr;
    QDialog* d = editors->m_open;
    // The innermost sheet that is showing (a picker or the advanced editor over its editor).
    for (;;) {
        QDialog* inner = nullptr;
        // Goes down one level per round, as each nested sheet is a child of the one that opened
        // it: from the source editor to the advanced one and on to its point table. Closed pickers
        // are children too and are passed over.
        for (QDialog* c : d->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible()) inner = c;
        if (!inner) break;
        d = inner;
    }
    // A kept editor stays in m_open after it has closed, so it is returned just while it can be
    // seen.
    return d->isVisible() ? d : nullptr;
}
