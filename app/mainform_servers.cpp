// The Server List panel: the list Anti-Idle cycles through, edited in its list box and kept in
// the list file beside the program.

#include "antiidle/antiidle.h"
#include "app/mainform.h"
#include "app/serverlist.h"
#include "net/httpcli.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace kivra::app {

QString TMainForm::ServerListPath() const {
    return m_files.ServerListFile();
}

void TMainForm::LoadServerList() {
    QStringList hosts;
    if (!ReadServerListFile(ServerListPath(), &hosts))
        return;
    ListBox1->clear();
    ListBox1->addItems(hosts);
}

void TMainForm::SaveServerList() {
    QStringList hosts;
    for (int i = 0; i < ListBox1->count(); ++i)
        hosts.append(ListBox1->item(i)->text());
    WriteServerListFile(ServerListPath(), hosts);
}

void TMainForm::ServerList1Click() {
    edt_SrvHost->clear();
    ListBox1->clear();
    LoadServerList();
    img_Bg2->show();
    pnl_Servers->raise();
    pnl_Servers->show();
    edt_SrvHost->setFocus();
}

void TMainForm::btn_SrvAddClick() {
    const QString host = edt_SrvHost->text();
    if (host.isEmpty())
        return;
    ListBox1->addItem(host);
    ListBox1->setEnabled(true);
    edt_SrvHost->clear();
}

void TMainForm::btn_SrvEditClick() {
    const int row = ListBox1->currentRow();
    if (row < 0 || !ListBox1->currentItem()->isSelected())
        return;
    ListBox1->setEnabled(false);
    edt_SrvHost->setText(ListBox1->item(row)->text());
    delete ListBox1->takeItem(row);
    // The list box would select the entry that followed; a second Edit or a Delete must find
    // nothing selected until Add puts the edited host back.
    ListBox1->setCurrentRow(-1);
    ListBox1->clearSelection();
    // The disabled list hands the keyboard on; the host being edited is where it belongs.
    edt_SrvHost->setFocus();
}

void TMainForm::btn_SrvDeleteClick() {
    const int row = ListBox1->currentRow();
    if (row < 0 || !ListBox1->currentItem()->isSelected())
        return;
    delete ListBox1->takeItem(row);
    SaveServerList();
    // The entry that followed takes the removed one's place; after the last, nothing.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    if (row < ListBox1->count())
        ListBox1->setCurrentRow(row);
}

void TMainForm::btn_SrvUpdateClick() {
    antiidle::AntiIdleSession& antiIdle = *m_antiIdle;
    net::THttpCli& client = antiIdle.HttpCli1();
    // The client serves one request at a time. One under way (an Anti-Idle GET, or an update
    // clicked before) is left exactly as it is: its destination, proxy and mark stay its own.
    if (client.State() != net::httpReady) {
        SetStatus(
            QStringLiteral("Status: Update failed. %1 HTTP component is busy").arg(net::kHttpBusy));
        return;
    }
    // The download lands in a file of its own beside the list, which it replaces only once the
    // whole list has arrived: a failed or cut-off update leaves the old list as it was.
    const QString path = ServerListPath();
    QSaveFile download(path);
    // Unbuffered, a write that the disk refuses shows at once instead of at the commit.
    if (!download.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("Cannot write the server list %1: %2")
                                     .arg(QDir::toNativeSeparators(path), download.errorString())
                                     .toStdString());

    antiIdle.SetServerUpdatePending(true);
    client.URL = QStringLiteral("http://") + m_updateServer + QStringLiteral("/servers20.dat");
    client.Proxy = edt_PxyServer->text();
    client.ProxyPort = edt_PxyPort->text();
    client.ProxyUsername = edt_PxyUser->text();
    client.ProxyPassword = edt_PxyPass->text();
    client.ReceiveStream = &download;
    SetStatus(QStringLiteral("Status: Contacting ") + net::ParseURL(m_updateServer).host +
              QStringLiteral("..."));

    QString failure;
    try {
        client.Get();
        const int status = client.StatusCode();
        const std::int64_t received = client.ReceivedCount();
        if (status < 200 || status > 299) {
            failure = QStringLiteral("%1 %2").arg(status).arg(client.ReasonPhrase());
        } else if (received == 0) {
            failure = QStringLiteral("%1 The server sent an empty list.").arg(status);
        } else if ((client.ContentLength() > 0 && received != client.ContentLength()) ||
                   download.size() != received) {
            failure = QStringLiteral("%1 The list arrived incomplete: %2 of %3 bytes.")
                          .arg(status)
                          .arg(download.size())
                          .arg(std::max(received, client.ContentLength()));
        }
    } catch (const net::EHttpException& error) {
        failure =
            QStringLiteral("%1 %2").arg(error.ErrorCode()).arg(QString::fromUtf8(error.what()));
    }
    client.ReceiveStream = nullptr;

    QString writeError;
    if (failure.isEmpty()) {
        if (download.error() == QFileDevice::NoError && download.commit())
            SetStatus(QStringLiteral("Status: Received %1 bytes.").arg(QFileInfo(path).size()));
        else
            writeError = QStringLiteral("Cannot write the server list %1: %2")
                             .arg(QDir::toNativeSeparators(path), download.errorString());
    } else {
        download.cancelWriting();
        SetStatus(QStringLiteral("Status: Update failed. ") + failure);
    }
    LoadServerList();
    if (!writeError.isEmpty())
        throw std::runtime_error(writeError.toStdString());
}

void TMainForm::btn_SrvCloseClick() {
    SaveServerList();
    pnl_Servers->hide();
    UpdateWideBackground();
}

} // namespace kivra::app
