#include "platform/sheet.h"

Sheet::Sheet(QWidget* owner) : QDialog(owner) {
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
}

void Sheet::runSheet(std::function<void(int)> completion) {
    m_completion = std::move(completion);
    m_running = true;
    open();
}

void Sheet::endSheet(int code) {
    if (!m_running) return;
    m_running = false;
    hide();
    setResult(code);
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion) completion(code);
}

void Sheet::reject() { endSheet(0); }
