/*
 * Lets the user pick a component symbol from a lazily filled tree, with a search field, a
 * description and a preview, and hands the choice to a callback. One flat, sorted list of entries
 * drives everything: each tree item stores only its index into that list, and the rest is derived
 * from the entry's text. Choosing a top directory rebuilds list and tree; selecting or typing then
 * updates preview, description and fixture button. The dialog is kept per window and reused, so
 * the opening function resets its inputs before running it, and the callback gets an end code with
 * the matching path.
 */
#include "dialogs/qt/browser.h"

#include "dialogs/browserlogic.h"
#include "dialogs/compother.h"
#include "dialogs/qt/preview.h"
#include "editors/qt/schematicview.h"
#include "foundation/miscutil.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/sheet.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "settings/folders.h"

#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

namespace {

// Strings cross between std::string and Qt as Latin-1, one byte per character; both directions
// must agree, or names taken from the search field would no longer match the entries.
QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string FromL1(const QString& s) { return s.toLatin1().toStdString(); }

// Ends with 0 for cancel, 1 with the chosen symbol's path in m_SymPath, or 2 with the test
// fixture's path in m_jig.
class SelectComponent : public Sheet {
public:
    explicit SelectComponent(QWidget* owner) : Sheet(owner) {
        setObjectName("SelectComponent");
        setWindowTitle("Select Component Symbol");
        resize(760, 520);
        auto* outer = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        m_combo = new QComboBox;
        m_combo->setObjectName("m_combo");
        m_combo->setMinimumWidth(320);
        m_searchField = new QLineEdit;
        m_searchField->setObjectName("m_searchField");
        top->addWidget(new QLabel("Top Directory:"));
        top->addWidget(m_combo, 1);
        top->addWidget(m_searchField);
        outer->addLayout(top);
        auto* middle = new QHBoxLayout;
        m_outline = new QTreeWidget;
        m_outline->setObjectName("m_outline");
        m_outline->setColumnCount(2);
        m_outline->setHeaderLabels({"Name", "Description"});
        m_outline->header()->resizeSection(0, 160);
        middle->addWidget(m_outline, 3);
        m_view = new SelectComponentView;
        middle->addWidget(m_view, 2);
        outer->addLayout(middle, 1);
        m_textDescription = new QLabel;
        m_textDescription->setObjectName("m_textDescription");
        m_textDescription->setWordWrap(true);
        outer->addWidget(m_textDescription);
        auto* buttons = new QHBoxLayout;
        m_buttonOpenJig = new QPushButton("Open this macromodel's test fixture");
        m_buttonOpenJig->setObjectName("m_buttonOpenJig");
        buttons->addWidget(m_buttonOpenJig);
        buttons->addStretch(1);
        auto* cancel = new QPushButton("Cancel");
        cancel->setObjectName("m_CancelButton");
        m_buttonOK = new QPushButton("OK");
        m_buttonOK->setObjectName("m_buttonOK");
        m_buttonOK->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(m_buttonOK);
        outer->addLayout(buttons);
        // activated fires only when the user picks an item, not on setCurrentIndex, which is why
        // UpdateGUIfromData calls OnComboBox itself.
        connect(m_combo, &QComboBox::activated, this, [this](int i) { OnComboBox(i); });
        connect(m_outline, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) { Populate(it); });
        connect(m_outline, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* it) { Selected(it); });
        connect(m_outline, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
        // textEdited, unlike textChanged, stays silent on setText, so the completion and the names
        // written into the field by the code don't start another search.
        connect(m_searchField, &QLineEdit::textEdited, this, [this] { TypeAhead(); });
        connect(m_buttonOK, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(m_buttonOpenJig, &QPushButton::clicked, this, [this] { OnOpenJig(); });
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_SymPath.clear();
            endSheet(0);
        });
    }
    // m_topDirectory is set before UpdateGUIfromData; when empty, the combo box offers the symbol
    // library alone.
    std::string m_topDirectory, m_SymPath, m_jig;
    // False makes the next show move the pointer onto OK; it must be reset for each opening, as
    // the dialog is reused.
    bool m_mouseAutoPositioned = false;

    void UpdateGUIfromData() {
        m_combo->clear();
        QString root = L1(VRKsymbolPath);
        const QFontMetrics fm(m_combo->font());
        const int room = m_combo->width() - fm.horizontalAdvance("WXYZ");
        if (fm.horizontalAdvance(root) > room && root.size() > 1) {
            // Shortens the shown path only; OnComboBox goes by index, so the text need not remain
            // a valid path. The first character gives way to "..." and then the one at index 4 is
            // cut until the text fits or fewer than 7 remain: "/home/sym" becomes "...home/sym",
            // then "...hme/sym", then "...he/sym".
            root = "..." + root.mid(1);
            while (fm.horizontalAdvance(root) > room && root.size() >= 7) root.remove(4, 1);
        }
        m_combo->addItem(root);
        if (!m_topDirectory.empty()) m_combo->addItem(L1(m_topDirectory));
        m_combo->setCurrentIndex(0);
        OnComboBox(0);
        m_searchField->setFocus();
    }
    // Test access.
    QTreeWidget* outline() const { return m_outline; }
    SelectComponentView* preview() const { return m_view; }

protected:
    void showEvent(QShowEvent* e) override {
        Sheet::showEvent(e);
        // The widening in ShowDescriptionsWhole is skipped while the dialog is hidden, so the fill
        // done before opening has to be measured again here.
        ShowDescriptionsWhole();
        if (m_mouseAutoPositioned) return;
        QCursor::setPos(m_buttonOK->mapToGlobal(m_buttonOK->rect().center()));
        m_mouseAutoPositioned = true;
    }

private:
    std::string ComputeSymbolPath(const std::string& entry) const {
        return PathConcatenate(m_lastTopDir.c_str(), entry.c_str(), nullptr);
    }
    const sSymbol* FindSymbol(const std::string& entry) const {
        bool flag = false;
        return LookUpSymbol(ComputeSymbolPath(entry).c_str(), &flag, nullptr);
    }
    void OnComboBox(int index) {
        // Item indices refer to this list, so it is refilled and sorted before the tree is built
        // from it, and m_lastTopDir is set first because Item looks symbols up under it.
        m_list.clear();
        if (index <= 0) {
            m_lastTopDir = VRKsymbolPath;
            for (char** l = SymbolDirectoryList(false); l && *l; l++) m_list.emplace_back(*l);
        } else {
            m_lastTopDir = m_topDirectory;
            char** files = AllSymbolFilesFromTopDir(m_topDirectory.c_str());
            // Here the strings and then the array are freed once copied; the library's list above
            // is only read and must not be freed.
            for (char** l = files; l && *l; l++) {
                m_list.emplace_back(*l);
                free(*l);
            }
            free(files);
        }
        SortEntries(m_list);
        m_outline->clear();
        for (int i : ChildEntries(m_list, -1)) m_outline->addTopLevelItem(Item(i));
        ShowDescriptionsWhole();
        // The new tree starts with no current item, so this clears m_jig and disables the button
        // left over from the previous directory.
        UpdateJigButton(nullptr);
    }
    // Builds the item for one entry without its children; Populate adds those when the directory
    // is first expanded.
    QTreeWidgetItem* Item(int entry) {
        const std::string& e = m_list[size_t(entry)];
        auto* it = new QTreeWidgetItem;
        it->setData(0, Qt::UserRole, entry);
        it->setText(0, L1(DisplayName(e)));
        if (IsDirectoryEntry(e)) {
            const size_t n = ChildEntries(m_list, entry).size();
            it->setText(1, L1(DirectoryDescription(n)));
            // With no child items yet, the default policy would draw no expand arrow and the user
            // could not open the directory.
            if (n) it->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        } else {
            const sSymbol* sym = FindSymbol(e);
            const char* d = sym ? GetAttributeStringByID(sym, ATTR_DESCRIPTION) : nullptr;
            // "--" marks an entry whose symbol could not be looked up; a symbol without a
            // description shows an empty text.
            it->setText(1, sym ? L1(ProcessEscapes(d ? d : "", true)) : "--");
            it->setToolTip(1, it->text(1));
        }
        return it;
    }
    void Populate(QTreeWidgetItem* it) {
        // Children present means the directory was filled before; adding them again would
        // duplicate them. This also makes it harmless to call Populate just before setExpanded,
        // whose signal calls it once more.
        if (it->childCount()) return;
        for (int i : ChildEntries(m_list, it->data(0, Qt::UserRole).toInt())) it->addChild(Item(i));
        ShowDescriptionsWhole();
    }
    // The description column as wide as its longest text, and the sheet as wide as the screen
    // allows for the outline to show it; what the screen cannot hold scrolls.
    void ShowDescriptionsWhole() {
        m_outline->resizeColumnToContents(1);
        // Pending layout changes are applied first, so the viewport width read below is the
        // current one.
        if (layout()) layout()->activate();
        QHeaderView* header = m_outline->header();
        // The right edge of the description column less the visible width: positive when part of
        // the column is cut off.
        const int extra = header->sectionPosition(1) + header->sectionSize(1) - m_outline->viewport()->width();
        if (extra <= 0 || !isVisible()) return;
        // The outline takes three fifths of a wider sheet.
        int width = this->width() + extra * 5 / 3 + 1;
        if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width());
        if (width > this->width()) resize(width, height());
    }
    // The item's index into m_list, or -1 for no item; callers test for a negative value before
    // indexing.
    static int EntryOf(const QTreeWidgetItem* it) { return it ? it->data(0, Qt::UserRole).toInt() : -1; }
    void Selected(QTreeWidgetItem* it) {
        const int e = EntryOf(it);
        // Reached with a null item when the outline loses its current item, as on clearing.
        if (e < 0) return;
        if (IsDirectoryEntry(m_list[size_t(e)])) {
            // A directory only empties the search field; the preview and description keep the last
            // symbol shown.
            m_searchField->clear();
        } else {
            m_searchField->setText(L1(DisplayName(m_list[size_t(e)])));
            DisplaySymbol(e);
        }
        UpdateJigButton(it);
    }
    void DisplaySymbol(int e) {
        const sSymbol* sym = FindSymbol(m_list[size_t(e)]);
        const char* d = sym ? GetAttributeStringByID(sym, ATTR_DESCRIPTION) : nullptr;
        m_textDescription->setText(d ? L1(ProcessEscapes(d, false)) : QString());
        m_view->SetSymbol(sym);
    }
    // Finds only items already created, so the directories above an entry must have been populated
    // first; otherwise the result is null.
    QTreeWidgetItem* FindItem(int entry) {
        for (QTreeWidgetItemIterator it(m_outline); *it; ++it)
            if (EntryOf(*it) == entry) return *it;
        return nullptr;
    }
    // Selects the entry closest to the typed text. Its directory is opened first, since the item
    // may not exist until then; with no match the selection stays as it was.
    void TypeAhead() {
        std::string completion;
        const int e = ClosestMatch(m_list, FromL1(m_searchField->text()), &completion);
        if (e >= 0) {
            const std::string& entry = m_list[size_t(e)];
            const size_t slash = entry.rfind('/');
            if (slash != std::string::npos) {
                // Directories are listed in brackets, so for "a/b/c" the entry sought is "[a/b]".
                // An entry without a slash is at the top level and already has its item.
                const std::string dir = "[" + entry.substr(0, slash) + "]";
                for (size_t i = 0; i < m_list.size(); i++)
                    if (strcasecmp(m_list[i].c_str(), dir.c_str()) == 0) {
                        m_outline->collapseAll();
                        ExpandPath(int(i));
                    }
            }
            if (QTreeWidgetItem* it = FindItem(e)) {
                // With signals on, Selected would replace the half-typed text by the entry's full
                // name. As it doesn't run, the preview and the fixture button are updated by hand
                // below.
                m_outline->blockSignals(true);
                m_outline->setCurrentItem(it);
                m_outline->blockSignals(false);
                m_outline->scrollToItem(it);
                DisplaySymbol(e);
            }
        }
        if (!completion.empty()) m_searchField->setText(L1(completion));
        UpdateJigButton(m_outline->currentItem());
    }
    // Expands a directory entry and the directories above it.
    void ExpandPath(int dirEntry) {
        // Strips the brackets: "[a/b]" gives "a/b", whose parent is "[a]". The parent is expanded
        // first, because that creates the item FindItem looks for; the recursion ends at a name
        // without a slash.
        const std::string inner = m_list[size_t(dirEntry)].substr(1, m_list[size_t(dirEntry)].size() - 2);
        const size_t slash = inner.rfind('/');
        if (slash != std::string::npos) {
            const std::string parent = "[" + inner.substr(0, slash) + "]";
            for (size_t i = 0; i < m_list.size(); i++)
                if (strcasecmp(m_list[i].c_str(), parent.c_str()) == 0) ExpandPath(int(i));
        }
        if (QTreeWidgetItem* it = FindItem(dirEntry)) {
            Populate(it);
            it->setExpanded(true);
        }
    }
    void UpdateJigButton(QTreeWidgetItem* it) {
        // A null item means the outline's current one; with neither, the entry is -1 and the
        // button is disabled.
        const int e = EntryOf(it ? it : m_outline->currentItem());
        m_jig = e < 0 ? "" : JigForEntry(UsrDocumentsDirectory.str(), m_list[size_t(e)]);
        m_buttonOpenJig->setEnabled(!m_jig.empty());
    }
    // Serves the OK button and a double click. Only a symbol ends the dialog: a directory is
    // expanded instead, and no selection just beeps.
    void OnOK() {
        QTreeWidgetItem* it = m_outline->currentItem();
        const int e = EntryOf(it);
        if (e < 0) {
            Beep();
            return;
        }
        if (IsDirectoryEntry(m_list[size_t(e)])) {
            Populate(it);
            it->setExpanded(true);
            return;
        }
        m_SymPath = ComputeSymbolPath(m_list[size_t(e)]);
        endSheet(1);
    }
    void OnOpenJig() {
        // Works the fixture out again for the current item, so that the path handed back belongs
        // to the selection at this moment.
        UpdateJigButton(nullptr);
        if (m_jig.empty()) {
            Beep();
            return;
        }
        endSheet(2);
    }
    QComboBox* m_combo;
    QTreeWidget* m_outline;
    QLineEdit* m_searchField;
    QLabel* m_textDescription;
    SelectComponentView* m_view;
    QPushButton *m_buttonOK, *m_buttonOpenJig;
    // The entries of the chosen top directory, with directories in brackets; its order must not
    // change while tree items hold indices into it.
    std::vector<std::string> m_list;
    // The root that entries are relative to; ComputeSymbolPath joins it with an entry to get the
    // full path.
    std::string m_lastTopDir;
};

}  // namespace

// Finds the window's existing dialog, or null. The class has no meta-object of its own, so the
// object name set in the constructor is what identifies it, and the cast in OpenComponentBrowser
// relies on that name.
QDialog* ComponentBrowserOf(QWidget* owner) {
    QWidget* window = owner ? owner->window() : nullptr;
    return window ? window->findChild<SelectComponent*>("SelectComponent", Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void OpenComponentBrowser(QWidget* owner, const std::string& topDirectory,
                          std::function<void(int, const std::string&)> done) {
    QWidget* window = owner ? owner->window() : nullptr;
    auto* b = static_cast<SelectComponent*>(ComponentBrowserOf(owner));
    if (!b) b = new SelectComponent(window);
    // A request while the dialog is open is ignored: its state stays untouched and the new
    // callback is never called.
    if (b->isRunning()) return;
    b->m_topDirectory = topDirectory;
    b->m_mouseAutoPositioned = false;
    b->UpdateGUIfromData();
    // Taken before the dialog shows, because showing moves the pointer to OK; the callback puts it
    // back.
    const QPoint pointer = QCursor::pos();
    b->runSheet([b, pointer, done = std::move(done)](int code) {
        QCursor::setPos(pointer);
        if (done) done(code, code == 1 ? b->m_SymPath : code == 2 ? b->m_jig : std::string());
    });
}

// A symbol of the library is named from the library's root, as sheets store it; any other
// path stays as it is.
static std::string LibraryRelativeSymbolName(const std::string& path) {
    std::string root = VRKsymbolPath;
    if (root.empty()) return path;
    // The closing slash keeps the match to whole directory names. With root "/lib/sym",
    // "/lib/sym/a/r" becomes "a/r" while "/lib/sym2/r" stays whole.
    if (root.back() != '/') root += '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0
               ? path.substr(root.size())
               : path;
}

void OpenComponentBrowser(SchematicView& view, const std::string& topDirectory,
                          std::function<void(const std::string& jig)> openFixture) {
    // The view is captured by reference and used when the dialog ends, so it must still exist
    // then. Cancelling, code 0, does nothing here.
    OpenComponentBrowser(&view, topDirectory,
                         [&view, openFixture = std::move(openFixture)](int code, const std::string& path) {
                             if (code == 1) {
                                 view.placeComponent(LibraryRelativeSymbolName(path));
                             } else if (code == 2) {
                                 if (openFixture) {
                                     openFixture(path);
                                 } else {
                                     std::string error;
                                     OpenDocument(path, "ASCdocument", true, &error);
                                 }
                             }
                         });
}
