#pragma once
// The auto-disconnect countdown: a small always-on-top dialog that counts down 30 seconds
// before the dial-up manager hangs up, and lets the user keep the connection. Its one answer
// goes into the flag it is given: true hang up, false keep the line.

#include <QDialog>

class QLabel;
class QTimer;

namespace kivra::ui {
class TImageButton;
}

namespace kivra::dialup {

class Tfrm_Disc : public QDialog {
    Q_OBJECT

public:
    // `disconnectConfirmed` is the manager's flag, written when the dialog answers.
    Tfrm_Disc(bool& disconnectConfirmed, QWidget* parent = nullptr);

    void FormCreate();
    void Timer1Timer();
    // The picture beside "Ok, Disconnect", or that text.
    void btn_YesClick();
    // Only the picture beside "DO NOT DISCONNECT".
    void btn_NoClick();

    int Countdown() const { return m_countdown; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    ui::TImageButton* btn_No = nullptr;
    QLabel* Label3 = nullptr;
    ui::TImageButton* btn_Yes = nullptr;
    QLabel* Label4 = nullptr;
    QTimer* Timer1 = nullptr;

    static constexpr int kSeconds = 30;

    // Closing through the window frame or with Escape keeps the connection, as No does:
    // leaving the flag as an earlier dialog set it could hang up a line the user meant to keep.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Answer(bool disconnect);

    bool& m_disconnectConfirmed;
    int m_countdown = kSeconds;
};

} // namespace kivra::dialup
