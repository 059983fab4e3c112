#include "ui/services.h"

#include <QDesktopServices>
#include <QMessageBox>

namespace kivra::ui {

void QtUiServices::ShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtUiServices::ShowHelp(const QString& helpFile) {
    Q_UNUSED(helpFile);
    return false;
}

void QtUiServices::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

} // namespace kivra::ui
