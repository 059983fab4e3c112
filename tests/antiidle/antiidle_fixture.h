#pragma once
// The real main window on a temporary program folder, with the dial-up state set by the test
// and the report operations recorded, for tests that drive Anti-Idle as a user does.

#include "antiidle/antiidle.h"
#include "app/mainform.h"
#include "support/program_folder.h"
#include "support/recording_services.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kivra::antiidle {

using app::TMainForm;

// A name the resolver refuses without asking any server: its first label is longer than 63.
const QString kUnresolvable = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");

// The dial-up state as a test sets it.
struct FakeDialUp : DialUpLink {
    bool connected = true;
    int connects = 0;
    bool CheckConnection() override { return connected; }
    void Connect() override { ++connects; }
};

// The real window, with the report operations recorded (the report panel comes separately),
// and a hook on every history line for tests that act in the middle of a probe.
class ReportingForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    void InitReport(const QStringList& hosts, bool) override { reportHosts = hosts; }
    void ReportAddSuccess(int row, int value) override {
        successRows.append(row);
        successValues.append(value);
    }
    void ReportAddFailure(int row) override { failureRows.append(row); }
    void AddHistory(const QString& text) override {
        TMainForm::AddHistory(text);
        if (onHistory)
            onHistory(text);
    }

    QStringList reportHosts;
    QList<int> successRows;
    QList<int> successValues;
    QList<int> failureRows;
    std::function<void(const QString&)> onHistory;
};

class AntiIdleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override { m_form.reset(); }

    QString File(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    ReportingForm& Start() {
        auto form = std::make_unique<ReportingForm>(m_dir.path(), m_services);
        ReportingForm& reporting = *form;
        m_form = std::move(form);
        m_form->SetDialUpLink(&m_dialUp);
        return reporting;
    }

    // The window as the program runs it, report panel and all.
    TMainForm& StartPlain() {
        m_form = std::make_unique<TMainForm>(m_dir.path(), m_services);
        m_form->SetDialUpLink(&m_dialUp);
        return *m_form;
    }

    // The Anti-Idle options as the user leaves them in the options box.
    void Options(Method method, const QString& frequency, const QString& host,
                 std::initializer_list<Option> checked = {}) {
        m_form->rg_AIMethod->SetItemIndex(static_cast<int>(method));
        m_form->edt_AIFreq->setText(frequency);
        m_form->edt_AIHost->setText(host);
        for (Option option : checked)
            m_form->cb_AIOptions->SetChecked(static_cast<int>(option), true);
    }

    void WriteServers(const QByteArray& content) {
        QFile file(File("Servers.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QStringList History() const { return m_form->HistoryLines(); }

    // The hosts of the "Sending" lines, in order.
    QStringList SentTo() const {
        QStringList hosts;
        static const QRegularExpression sending(
            QStringLiteral("^\u2022 Sending \\d+ bytes to (.*)$"));
        for (const QString& line : History()) {
            const auto match = sending.match(line);
            if (match.hasMatch())
                hosts.append(match.captured(1));
        }
        return hosts;
    }

    void Click() { m_form->btn_AntiIdle->click(); }
    AntiIdleSession& Engine() { return m_form->AntiIdle(); }

    test::ProgramFolder m_dir;
    test::RecordingUiServices m_services;
    FakeDialUp m_dialUp;
    std::unique_ptr<TMainForm> m_form;
};

} // namespace kivra::antiidle
