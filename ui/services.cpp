/*
 * Implements UiServices with real Qt dialogs, each parented to m_parent, which may be null, and
 * run modally through exec(). Help is shown in one shared window, created on first use from a file
 * read with a size bound. It is held in a QPointer, which Qt resets to null when the window is
 * destroyed along with its parent. Later calls reuse the window and replace its HTML.
 */
#include "ui/services.h"

#include "ui/boundedread.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kivra::ui {

void QtUiServices::ShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    // Plain text keeps any markup-like characters in the message literal.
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
    // The box offers only OK, so exec's result is ignored.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int QtUiServices::ExecDialog(QDialog& dialog) {
    // Returns the dialog's result code: QDialog::Accepted (1), Rejected (0), or any value passed
    // to done().
    return dialog.exec();
}

namespace {

// Help files larger than this are not ours.
constexpr qint64 kMaxHelpFileSize = 8 * 1024 * 1024;

// The one help window of the program; it lives until its parent goes (or the program ends)
// and is reused by every later request.
QPointer<QWidget> helpWindow;

// Qt::Window makes this a top-level window even with a parent; the parent only ties its lifetime.
QWidget* MakeHelpWindow(QWidget* parent) {
    auto* window = new QWidget(parent, Qt::Window);
    window->setObjectName(QStringLiteral("KivraHelpWindow"));
    window->setWindowTitle(QStringLiteral("Kivra v2.1 Help"));
    // Closing help must not end the program when it is the last visible window.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->resize(560, 480);
    auto* browser = new QTextBrowser(window);
    // ShowHelp finds the browser by this object name, so the name must stay in step with that
    // lookup.
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setAccessibleName(QStringLiteral("Help contents"));
    // Links to places in the help stay in the window; web addresses go to the user's browser;
    // anything else (local files, other schemes) is not followed.
    browser->setOpenLinks(false);
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
        // For example, "#setup" has no path and a fragment, so it scrolls to "setup".
        // "other.html#setup" has a path and is ignored.
        if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
            browser->scrollToAnchor(url.fragment());
        } else if (url.scheme() == QLatin1String("http") ||
                   url.scheme() == QLatin1String("https") ||
                   url.scheme() == QLatin1String("mailto")) {
            QDesktopServices::openUrl(url);
        }
    });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    return window;
}

} // namespace

bool QtUiServices::ShowHelp(const QString& helpFile) {
    // A file that fails to read, for example one that is missing or too large, returns false
    // before any window is made.
    const FileContent file = ReadRegularFile(helpFile, kMaxHelpFileSize);
    if (file.status != ReadStatus::Ok)
        return false;

    // The pointer is null on the first call and after Qt has destroyed the window together with
    // its parent.
    if (!helpWindow)
        helpWindow = MakeHelpWindow(m_parent);
    auto* browser = helpWindow->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    // The bytes are taken as UTF-8, and setHtml replaces the previous page.
    browser->setHtml(QString::fromUtf8(file.bytes));
    helpWindow->show();
    // Only the minimized bit is cleared, so a maximized window stays maximized.
    helpWindow->setWindowState(helpWindow->windowState() & ~Qt::WindowMinimized);
    helpWindow->raise();
    helpWindow->activateWindow();
    return true;
}

void QtUiServices::OpenUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool QtUiServices::ShowPrintDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

QString QtUiServices::GetSaveFileName(const SaveFileDialog& request) {
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.fileName);
    // The flag is inverted here: confirmOverwrite true means DontConfirmOverwrite is off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string if no file was selected.
    return dialog.selectedFiles().value(0);
}

} // namespace kivra::ui
