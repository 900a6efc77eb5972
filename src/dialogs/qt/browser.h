// The component browser: the symbol library (or the hierarchy's own folder) as an outline of
// directories and symbols with their descriptions, a type-ahead search, a preview of the
// selected symbol and the test fixture of a part. A sheet on the schematic window.
#pragma once

#include <functional>
#include <string>

class QDialog;
class SchematicView;
class QWidget;

// Opens the browser on owner's window; done gets the code (1 place m_SymPath, 2 open the
// fixture m_jig, 0 cancel) and the path.
void OpenComponentBrowser(QWidget* owner, const std::string& topDirectory,
                          std::function<void(int code, const std::string& path)> done);
// The browser of the view's window: the picked symbol (code 1) starts placing through the
// view's placeComponent at the pointer of the place command; a fixture (code 2) goes to
// openFixture, or opens as a document of its own when there is none.
void OpenComponentBrowser(SchematicView& view, const std::string& topDirectory,
                          std::function<void(const std::string& jig)> openFixture = nullptr);
// The browser sheet of a window, or null.
QDialog* ComponentBrowserOf(QWidget* owner);
