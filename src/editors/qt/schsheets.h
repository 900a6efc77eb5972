// The sheets of the schematic editor: the attribute sheet of a component, the text and
// directive sheet, the net-name sheet with its preview, the bus confirmation, the block
// navigator, the instance picker, the question whether to make a block's symbol, and the
// symbol chooser for placing a part. Each is made once by its view, filled with
// UpdateGUIfromData and ends with a return code (1 OK, 0 Cancel) that the view's completion
// reads together with the sheet's fields.
//
// The pointer is never moved onto a sheet's button (pointer warps do not exist everywhere):
// the OK button is the default button and has the focus instead.
#pragma once

#include "editors/schsheets.h"
#include "platform/sheet.h"
#include "schematic/records.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QMenu;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The first character of text beyond Latin-1 (the 8-bit text that schematics and symbols
// store), as a code point; 0 when there is none.
uint32_t FirstNonLatin1(const QString& text);

// A message over a sheet; the alert hook receives it instead when one is installed.
void ShowSheetMessage(QWidget* owner, const std::string& text, const std::string& info,
                      const char* button);

// Yes 1, No 0.
class VerifyWantBUSed : public Sheet {
public:
    explicit VerifyWantBUSed(QWidget* owner);
    void UpdateGUIfromData();
    std::string m_msg;
    QLabel* m_text;
    QPushButton *m_yesButton, *m_noButton;
};

// One attribute of one component: its value, anchor, reading direction and visibility.
class SchAttributeEditor : public Sheet {
public:
    explicit SchAttributeEditor(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }

    QPushButton* m_OKbutton;
    QComboBox* justification;  // invisible, left, right, center, top, bottom
    QCheckBox* vertical;
    QLabel* title;
    QLineEdit* attribute;
    VerifyWantBUSed* m_theVerifyWantBUSed = nullptr;
    bool m_userVerified = false;
    std::string m_origText;
    int m_origJustify = 0;
    sComp* m_comp = nullptr;
    sAttribute* m_attribute = nullptr;
    bool m_IsRefDesig = false;
    std::string m_title, m_text;
    int m_justify = 0;
    std::string m_lastRefusal;  // the message of the last refused name
};

// The text view of the text sheet: a plain Return (or a paste that begins with a line feed)
// asks whether OK or a new line is meant; Control-Return inserts the line break.
class SchDirectiveText : public QPlainTextEdit {
public:
    explicit SchDirectiveText(QWidget* parent) : QPlainTextEdit(parent) {}
    std::function<void()> onReturn;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

// OK 2, New Line 1, Cancel 0.
class SchOKorNewLine : public Sheet {
public:
    explicit SchOKorNewLine(QWidget* owner);
    QPushButton *m_ok, *m_newLine;
};

// A comment or SPICE directive: its text, anchor, reading direction, size and kind.
class SchTextEditor : public Sheet {
public:
    explicit SchTextEditor(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }

    QPushButton* m_OKbutton;
    QRadioButton *m_comment, *m_directive;  // howToNetlist: row 0, row 1
    QComboBox* fontSize;                    // eight sizes
    QComboBox* justification;               // left, right, center, top, bottom
    QCheckBox* vertical;
    SchDirectiveText* text;
    SchOKorNewLine* m_theOKorNewLine = nullptr;
    int m_pendingReturn = -1;  // where the Return waiting for its answer was typed
    sText* m_editedTextObject = nullptr;  // null for a new text
    std::string m_text;
    bool m_isSpiceDirective = false;
    int m_justify = 1;
    int m_font = 2;
    std::string m_topHierarchyDir;
    QElapsedTimer m_lastTime;     // the last click on the kind buttons
    bool m_radioClicked = false;  // one was clicked since the sheet was filled
    // The text's context menu: cut, copy, paste and, at index 3, the command editors' submenu.
    QMenu* m_contextMenu;
    SchCommandEditorOpener commandEditor;  // null: the command editors are disabled
    // The line of the caret that the command editors edit, with its first and past-the-end
    // indices and the line as it was.
    SheetActiveLine m_active;
    std::string m_activeLine, m_origActiveLine;
    void ActiveLine();
    // Opens one command editor on the active line; its end replaces the line when it changed.
    void OpenCommandEditor(SchCommandEditor kind);
    void endActiveLineEditor(int returnCode);

private:
    void AskOKorNewLine(int at);
    // A double click on either kind button chooses it and ends the sheet as OK.
    void OnRadioButton();
};

// The label as it will look: ground and common symbols and the label with its port shape.
class NetNameEditorView : public QWidget {
public:
    explicit NetNameEditorView(QWidget* parent) : QWidget(parent) { setMinimumSize(112, 220); }
    std::string m_netName;  // the first seven characters
    int m_ioFlag = 0;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The name and port direction of a net label.
class NetNameEditor : public Sheet {
public:
    explicit NetNameEditor(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }
    void controlTextDidChange();
    void UpdateView();

    QPushButton* m_OKbutton;
    NetNameEditorView* m_view;
    QRadioButton *m_gnd, *m_com;
    QComboBox* portType;  // none, input, output, bidirectional
    QLineEdit* textField;
    VerifyWantBUSed* m_theVerifyWantBUSed = nullptr;
    std::string m_alertMsg;
    std::string m_origName;
    int m_origIoflag = 0;
    sFlag* m_flag = nullptr;  // null for a new label
    std::string m_name;
    int m_ioflag = 0;

private:
    int CompletionCode() const;
};

// A hierarchical block: its files, its instance name and parameter line and whether each is
// shown. OK 1 when something changed; the open buttons end as Cancel once the file is open.
class BlockNavigator : public Sheet {
public:
    explicit BlockNavigator(QWidget* owner);
    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }
    // Opens a file as a document of the type; false when it could not be opened.
    std::function<bool(const std::string& path, const char* type)> openDocument;

    QLineEdit *m_symbolField, *m_schematicField, *m_referenceField, *m_paramsField;
    QCheckBox *m_referenceVisibleButton, *m_paramsVisibleButton;
    QPushButton *m_OKbutton, *m_openSymbol, *m_openSchematic;
    std::string m_paramsOrig, m_referenceOrig;
    bool m_referenceVisibleOrig = false, m_paramsVisibleOrig = false;
    sComp* m_comp = nullptr;
    std::string m_symbolPath, m_schematicPath, m_params, m_reference;
    bool m_referenceVisible = false, m_paramsVisible = false;

private:
    void Open(const std::string& path, const char* type);
};

// Which element of an arrayed instance or bus: OK 1 with m_instance, Cancel 0.
class InstancePicker : public Sheet {
public:
    explicit InstancePicker(QWidget* owner);
    void UpdateGUIfromData();
    QComboBox* m_instancePopUp;
    std::vector<std::string> m_instanceList;  // emptied by UpdateGUIfromData
    std::string m_modelPath;
    sComp* m_comp = nullptr;
    std::string m_instance;
};
