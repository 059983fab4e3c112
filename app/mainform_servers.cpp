// The Server List panel: the list Anti-Idle cycles through, edited in its list box and kept in
// the list file beside the program.

#include "app/mainform.h"
#include "app/serverlist.h"

namespace kivra::app {

QString TMainForm::ServerListPath() const {
    return kivra::app::ServerListPath(m_folder);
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

// The download of a fresh list arrives with the HTTP client.
void TMainForm::btn_SrvUpdateClick() {}

void TMainForm::btn_SrvCloseClick() {
    SaveServerList();
    pnl_Servers->hide();
    UpdateWideBackground();
}

} // namespace kivra::app
