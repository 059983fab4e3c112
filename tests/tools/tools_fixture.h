#pragma once
// The real main window on a temporary program folder, with every status text it shows
// recorded in order, for tests that drive the ping tool and the latency monitor as a user does.

#include "app/mainform.h"
#include "support/program_folder.h"
#include "support/recording_services.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace kivra::tools {

// A name the resolver refuses without asking any server: its first label is longer than 63.
const QString kUnresolvable = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");

class StatusRecordingForm : public app::TMainForm {
public:
    using TMainForm::TMainForm;
    void SetStatus(const QString& text) override {
        TMainForm::SetStatus(text);
        statuses.append(text);
    }
    QStringList statuses;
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
