#pragma once
// The real main window on a temporary program folder, with every status text it shows
// recorded in order, for tests that drive the ping tool and the latency monitor as a user does.

#include "app/mainform.h"
#include "icmp_network.h"
#include "support/echo_responder.h"
#include "support/program_folder.h"
#include "support/recording_services.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kivra::tools {

// A name the resolver refuses without asking any server: its first label is longer than 63.
const QString kUnresolvable = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");

// 127.0.0.1 inside a namespace whose kernel answers no echo: the test's responder answers request
// n (from 1) after delays[n - 1] milliseconds, or never when that is negative or missing.
struct AnsweringHost {
    // How late a delayed reply may come back on a busy machine: these tests check which replies
    // count, not how fast we are.
    static constexpr int kSlackMs = 15;

    explicit AnsweringHost(std::vector<int> delays) {
        network.ns.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
        test::ThreadInNamespace inside(network.ns);
        responder = std::make_unique<test::DelayedEchoResponder>([delays](int index) {
            return index < static_cast<int>(delays.size()) ? delays[index] : -1;
        });
    }
    // Runs `open`, which opens an echo component, inside the namespace.
    template <typename Open> void Attach(Open open) {
        test::ThreadInNamespace inside(network.ns);
        open();
    }

    test::LoopbackNetwork network;
    std::unique_ptr<test::DelayedEchoResponder> responder;
};

class StatusRecordingForm : public app::TMainForm {
public:
    using TMainForm::TMainForm;
    void SetStatus(const QString& text) override {
        TMainForm::SetStatus(text);
        statuses.append(text);
        if (onStatus)
            onStatus(text);
    }
    QStringList statuses;
    // Called with every status text, once it is shown.
    std::function<void(const QString&)> onStatus;
};

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_form = std::make_unique<StatusRecordingForm>(m_dir.path(), m_services);
        m_form->statuses.clear();
    }
    void TearDown() override { m_form.reset(); }

    StatusRecordingForm& Form() { return *m_form; }

    test::ProgramFolder m_dir;
    test::RecordingUiServices m_services;
    std::unique_ptr<StatusRecordingForm> m_form;
};

} // namespace kivra::tools
