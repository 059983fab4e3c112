// The help window: shown from the real help file, reused, refusing what it cannot read, and
// keeping links either inside the help or in the user's browser.

#include "media_builders.h"
#include "ui/services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace kivra::ui {
namespace {

// Scans every top-level widget for the object name "KivraHelpWindow" and returns null when none
// has it, so a test can tell "never created" apart from "created but hidden".
QWidget* HelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("KivraHelpWindow"))
            return w;
    return nullptr;
}

// Goes through HelpWindow, so it is null whenever the window is; otherwise it is the first
// QTextBrowser found among the window's children.
QTextBrowser* HelpBrowser() {
    QWidget* window = HelpWindow();
    return window ? window->findChild<QTextBrowser*>() : nullptr;
}

// The three inputs are a file that does not exist inside a fresh empty folder, a folder instead of
// a file, and an empty path. Each must be refused, and must leave no help window showing.
TEST(Help, MissingOrUnreadableFilesShowNothing) {
    QTemporaryDir dir;
    QtUiServices services;
    for (const QString& path : {dir.filePath(QStringLiteral("Help.hlp")), dir.path(), QString()}) {
        EXPECT_FALSE(services.ShowHelp(path)) << qPrintable(path);
        const QWidget* window = HelpWindow();
        // Both outcomes pass: the window was never built, or it exists from an earlier request but
        // stays hidden.
        EXPECT_TRUE(window == nullptr || !window->isVisible());
    }
}

TEST(Help, ShowsTheProductHelpInOneReusedWindow) {
    QtUiServices services;
    // This case uses the help file from the product's data folder, so the title and topic checks
    // below follow that file's contents.
    ASSERT_TRUE(services.ShowHelp(test::DataDir() + QStringLiteral("/Help.hlp")));
    QWidget* window = HelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kivra v2.1 Help"));
    const QString text = HelpBrowser()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kivra v2.1 Help"))) << qPrintable(text.left(80));
    // Every tool and every options panel has its part.
    for (const char* topic : {"Anti-Idle",
                              "Finger",
                              "Latency",
                              "Ping",
                              "Traceroute",
                              "ISP Tree",
                              "Resolve",
                              "Server List",
                              "Dial-Up",
                              "Anti-Idle Options",
                              "Latency Options",
                              "Ping Options",
                              "Traceroute Options",
                              "Dial-Up Options",
                              "Proxy Options",
                              "Vary packet size",
                              "Send Test Packet",
                              "Re-connect if disconnected",
                              "Enable Proxy",
                              "notification area"})
        EXPECT_TRUE(text.contains(QLatin1String(topic))) << topic;

    // A second request reuses the window and shows the new contents.
    QTemporaryDir dir;
    // The second page lives in its own temporary folder, which is removed when `dir` goes out of
    // scope at the end of the test.
    const QString other = dir.filePath(QStringLiteral("other.hlp"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><h1>Second page \xe2\x80\xa2</h1></body></html>");
    file.close();
    ASSERT_TRUE(services.ShowHelp(other));
    // The same pointer as before proves the window was reused. A new window would have a different
    // address even with the same object name.
    EXPECT_EQ(HelpWindow(), window);
    EXPECT_EQ(HelpBrowser()->toPlainText(), QStringLiteral("Second page \u2022"));

    // Hidden by the user, it comes back on the next request.
    window->hide();
    // The window was hidden by hand just before, so this checks that a request shows the existing
    // window again rather than only refilling it.
    ASSERT_TRUE(services.ShowHelp(other));
    EXPECT_TRUE(window->isVisible());
}

// Receives URLs from QDesktopServices through the slot named "Open". Q_OBJECT needs moc, which is
// why help_test.moc is included at the end of this file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Holds every URL in the order it was handed over, so the test can compare the whole list at
    // once.
    QList<QUrl> opened;
public Q_SLOTS:
    void Open(const QUrl& url) { opened.append(url); }
};

// The handlers are registered for all four schemes, so any attempt to leave the help is recorded
// instead of opening a program. Only the https link may reach the list.
TEST(Help, WebLinksGoToTheBrowserAndNothingElseLeavesTheHelp) {
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "Open");
    QtUiServices services;
    ASSERT_TRUE(services.ShowHelp(test::DataDir() + QStringLiteral("/Help.hlp")));
    QTextBrowser* browser = HelpBrowser();
    ASSERT_NE(browser, nullptr);
    // The HTML is saved so the test can check that no click, not even the in-page "#ping" link,
    // replaced what the browser shows.
    const QString before = browser->toHtml();

    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("https://example.org/kivra")));
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("ftp://example.org/")));
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#ping")));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/kivra"))});
    EXPECT_EQ(browser->toHtml(), before);
    // The handlers are removed so later tests get the default ones back, and so nothing keeps
    // pointing at `catcher` once it is destroyed.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

} // namespace
} // namespace kivra::ui

#include "help_test.moc"
