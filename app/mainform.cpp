/*
 * Builds and runs the program's main window: a fixed-size black client area holding a tool column
 * of switch buttons and lights, a display area for graphs, an animation and session labels, option
 * panels that appear in the centre, and a status line with a yes/no prompt. The constructor builds
 * every control first and then runs the start-up sequence, and every menu, button and timer signal
 * reaches its handler through Bind and Guarded, so an exception from any of them ends up in the
 * error box instead of escaping the event loop. An event filter on the whole application lets this
 * window claim its menu shortcut keys ahead of the focused control, keeps a text field's selection
 * while a menu is open, turns Enter in the server host field into a press of Add, and starts the
 * rotating status lines. The close box only hides the window; only Exit ends the program.
 */
#include "app/mainform.h"

#include "antiidle/antiidle.h"
#include "antiidle/reportpanel.h"
#include "app/about.h"
#include "app/application.h"
#include "app/tikclock.h"
#include "net/mstrace.h"
#include "tools/fingerpanel.h"
#include "tools/isptree.h"
#include "tools/latency.h"
#include "tools/pingpanel.h"
#include "tools/resolvepanel.h"
#include "tools/tracepanel.h"
#include "ui/animate.h"
#include "ui/graphimage.h"
#include "ui/pictures.h"
#include "ui/roundgraph.h"
#include "ui/services.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>
#include <exception>
#include <initializer_list>

namespace kivra::app {

namespace {

using ui::kSilver;
using ui::MakeLabel;
using ui::PixelFont;
using ui::TahomaFont;

using ui::kCentreArea;

// Where the Anti-Idle and latency graphs are drawn, in the display area.
constexpr QRect kGraphArea(309, 16, 130, 116);

// The label takes the picture's device-independent size, so a high-density pixmap covers the same
// logical pixels as a plain one; an empty name is used for pictures that are only decoration.
QLabel* MakePicture(QWidget* parent, const QPixmap& picture, int x, int y, const QString& name) {
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    label->setGeometry(QRect(QPoint(x, y), picture.deviceIndependentSize().toSize()));
    label->setAccessibleName(name);
    return label;
}

// The range is set before the value because a new spin box accepts only 0 to 99: a design value of
// 500 set first would be clamped to 99 and stay there.
QSpinBox* MakeSpin(QWidget* parent, int min, int max, int designValue, int x, int y, int w) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setValue(designValue);
    spin->setGeometry(x, y, w, 20);
    return spin;
}

// A spin field captioned at the panel's left, with its unit beneath it when one is given.
QSpinBox* MakeSpinRow(QWidget* panel, const QString& caption, int y, int spinX, int spinWidth,
                      int min, int max, int designValue, const QString& unit = QString()) {
    // The caption runs from x 8 to two pixels short of the field: with spinX 70 it is 60 pixels
    // wide and ends at 68; the unit sits 22 pixels below the field's top, just under its 20-pixel
    // height.
    MakeLabel(panel, caption, QRect(8, y + 2, spinX - 10, 16));
    QSpinBox* spin = MakeSpin(panel, min, max, designValue, spinX, y, spinWidth);
    if (!unit.isEmpty())
        MakeLabel(panel, unit, QRect(spinX, y + 22, 60, 14));
    return spin;
}

QLineEdit* MakeEdit(QWidget* parent, int x, int y, int w) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, w, 20);
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& caption, int x, int y, int w) {
    auto* check = new QCheckBox(caption, parent);
    check->setGeometry(x, y, w, 17);
    return check;
}

// The fonts that stand in for Tahoma run wider: check boxes whose captions would be cut are set
// smaller, all of a group alike, so that neighbours never differ in size.
void FitCaptions(std::initializer_list<QCheckBox*> group) {
    // The group must hold at least one box, since its first box supplies the starting font for all
    // of them.
    QFont font = (*group.begin())->font();
    const auto fits = [&group] {
        return std::all_of(group.begin(), group.end(), [](const QCheckBox* check) {
            return check->sizeHint().width() <= check->width();
        });
    };
    // Shrinks one pixel at a time and gives every box the new font, stopping either when every
    // caption fits its box or at 8 pixels, even if some caption is still cut.
    while (!fits() && font.pixelSize() > 8) {
        font.setPixelSize(font.pixelSize() - 1);
        for (QCheckBox* check : group)
            check->setFont(font);
    }
}

// A text field with an up/down range, as the Anti-Idle frequency: it may also stay empty.
class RangeEdit : public QLineEdit {
public:
    // Typing is left free, so the field may be empty or hold any text; only the Up and Down keys
    // apply the range.
    RangeEdit(int min, int max, QWidget* parent) : QLineEdit(parent), m_min(min), m_max(max) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Up gives +1, Down gives -1, any other key goes to the ordinary line edit.
        const int step = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
        if (step == 0) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        bool ok = false;
        const int value = text().toInt(&ok);
        // Text that is no number, empty included, jumps to the minimum; a number steps and is
        // clamped: with 1 to 60, "60" and Up stays "60", "" and Down gives "1", "0" and Up gives
        // "1".
        setText(QString::number(ok ? qBound(m_min, value + step, m_max) : m_min));
    }

private:
    int m_min;
    int m_max;
};

} // namespace

// Program files are located from the executable's folder; without a dial-up service passed in, the
// default one is used.
TMainForm::TMainForm(const QString& programFolder, ui::UiServices& services, QWidget* parent,
                     dialup::DialUpService* dialUpService)
    : QMainWindow(parent), m_files(ProgramFiles::ForExecutableFolder(programFolder)),
      m_services(services) {
    // Made before the window is built, so the manager exists before any control or handler of the
    // window can run.
    m_dialUp = std::make_unique<dialup::DialUpManager>(
        *this, dialUpService ? *dialUpService : dialup::DefaultDialUpService());
    BuildWindow();
    // An error in the start-up sequence ends it with the error box, as in any handler; the
    // window stays up.
    Guarded(&TMainForm::FormCreate);
}

// The filter goes first, so events delivered while the window is being torn down no longer reach
// eventFilter, which uses its controls.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    // Guarded, so a failure while saving settings is reported instead of leaving the destructor as
    // an exception.
    Guarded(&TMainForm::SaveSettings);
    // The clock's thread hands ticks to this window: stop it before the controls go.
    delete TickingClock1;
    TickingClock1 = nullptr;
}

// The window is the connection's context object, so the connection ends when the window is
// destroyed and a late signal cannot call into a dead window.
template <typename Sender, typename Signal>
void TMainForm::Bind(Sender* sender, Signal signal, void (TMainForm::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded(handler); });
}

// Every handler runs through RunHandler with this window's services, which route a thrown error to
// the error box.
void TMainForm::Guarded(void (TMainForm::*handler)()) {
    RunHandler(m_services, [this, handler] { (this->*handler)(); });
}

void TMainForm::ReportError(const QString& message) {
    ShowErrorBox(m_services, message);
}

// ---------------------------------------------------------------------------------------------
// Building the window

void TMainForm::BuildWindow() {
    setWindowTitle(QString::fromLatin1(kProductCaption));
    setWindowIcon(QIcon(ui::pictures::ProgramIcon()));
    // A fixed single-border window whose title bar has only the close box. A tool window gets
    // no taskbar button: the program is reached through its notification-area icon.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // Dark scheme: black window, silver text, near-black fields, and a light tooltip with black
    // text.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, kSilver);
    pal.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    pal.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x24));
    pal.setColor(QPalette::Text, kSilver);
    pal.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    pal.setColor(QPalette::ButtonText, kSilver);
    pal.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    // A disabled control must look it: grey text on a field darker than an enabled one.
    const QColor disabledText(0x6E, 0x6E, 0x6E);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0x0C, 0x0C, 0x0C));
    setPalette(pal);
    setFont(TahomaFont(11));

    // The client area has a fixed size; every control below is placed by absolute coordinates
    // within it.
    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setAutoFillBackground(true);
    client->setFixedSize(449, 249);
    setCentralWidget(client);

    // Placed at y 2 from the picture, then set to 450 by 250 regardless of the picture's own size.
    img_Background = MakePicture(client, ui::pictures::Background(), 0, 2, QString());
    img_Background->setGeometry(0, 2, 450, 250);
    // The wide background stays hidden until UpdateWideBackground finds a tool or panel that uses
    // it.
    img_Bg2 = MakePicture(client, ui::pictures::WideBackground(), 115, 9, QString());
    img_Bg2->hide();

    // Image 0 of each list is the resting look that the buttons start with.
    il_Switches = ui::TImageList({ui::pictures::SwitchImage(0), ui::pictures::SwitchImage(1)});
    il_Arrows = ui::TImageList({ui::pictures::ArrowImage(0), ui::pictures::ArrowImage(1)});

    // The order matters: BuildPanels connects to the Resolve menu item and BuildOptionsPanels
    // lists the tool-column arrows, so the menu and tool column must exist first; controls made
    // later are stacked above earlier siblings.
    BuildMenu();
    BuildToolColumn();
    BuildDisplayArea();
    // Before the panels that drive it; a sweeping tool raises it over the status line.
    Gauge1 = new ui::TGauge(client);
    Gauge1->setGeometry(300, 226, 80, 12);
    Gauge1->hide();
    BuildPanels();
    BuildStatusBar();

    // Each 2-second timeout shows the next status line until they run out.
    EggTimer = new QTimer(this);
    EggTimer->setInterval(2000);
    Bind(EggTimer, &QTimer::timeout, &TMainForm::EggTimerTimer);

    // Ticks are handled through Guarded like any other handler.
    TickingClock1 = new TTickingClock(this);
    TickingClock1->OnTick = [this](QObject*) { Guarded(&TMainForm::TickingClock1Tick); };
    BuildAntiIdle();
    BuildTools();

    // Installed on the application, so the filter sees events for every widget; each branch below
    // checks that the widget belongs to this window.
    qApp->installEventFilter(this);
    // With a fixed size constraint the window takes its size from its contents, then it is centred
    // in the primary screen's available area: the offset is that area's centre minus the window's
    // own centre.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Creates every menu with its items, storing each action in its member and binding it to its
// handler.
void TMainForm::BuildMenu() {
    ui::ExposeMenuCaptions();
    QMenuBar* bar = menuBar();
    // Shortcut texts are shown in the menus, but the keys are dispatched by the window itself,
    // in menu order, ahead of the focused control (see DispatchMenuShortcut).
    auto item = [this](QMenu* menu, const QString& caption, const QString& shortcut,
                       void (TMainForm::*handler)()) {
        // Each item is added in menu order, which is also the order DispatchMenuShortcut searches.
        QAction* action = menu->addAction(caption);
        if (!shortcut.isEmpty()) {
            const QKeySequence key(shortcut);
            // Shown in the menu and acting only while the menu itself has the keyboard.
            action->setShortcut(key);
            // With a widget context the shortcut acts only while the menu has the keyboard;
            // everywhere else the event filter dispatches the key.
            action->setShortcutContext(Qt::WidgetShortcut);
            // Kept in menu order, so for a key used twice, such as Ctrl+A, the earlier item wins.
            m_menuShortcuts.append({key, action});
        }
        Bind(action, &QAction::triggered, handler);
        return action;
    };

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    AntiIdle1 = item(tools, QStringLiteral("&Anti-Idle"), QStringLiteral("Ctrl+A"),
                     &TMainForm::btn_AntiIdleClick);
    Finger1 = item(tools, QStringLiteral("&Finger"), QStringLiteral("Ctrl+F"),
                   &TMainForm::btn_FingerClick);
    Latency1 = item(tools, QStringLiteral("&Latency"), QStringLiteral("Ctrl+L"),
                    &TMainForm::btn_LatencyClick);
    Ping1 =
        item(tools, QStringLiteral("&Ping"), QStringLiteral("Ctrl+P"), &TMainForm::btn_PingClick);
    Traceroute1 = item(tools, QStringLiteral("&Traceroute"), QStringLiteral("Ctrl+T"),
                       &TMainForm::btn_TraceClick);
    tools->addSeparator();
    ISPTree1 = item(tools, QStringLiteral("&ISP Tree"), QStringLiteral("Ctrl+I"),
                    &TMainForm::ISPTree1Click);
    Resolve1 = item(tools, QStringLiteral("&Resolve"), QStringLiteral("Ctrl+R"),
                    &TMainForm::Resolve1Click);
    // Checkable, so its check mark can follow whether the Resolve panel is open.
    Resolve1->setCheckable(true);
    tools->addSeparator();
    HideKivra1 = item(tools, QStringLiteral("&Hide Kivra"), QString(), &TMainForm::HideKivra1Click);
    tools->addSeparator();
    Exit1 = item(tools, QStringLiteral("E&xit"), QString(), &TMainForm::Exit1Click);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    Undo1 = item(edit, QStringLiteral("&Undo"), QStringLiteral("Ctrl+Z"), &TMainForm::Undo1Click);
    edit->addSeparator();
    Cut1 = item(edit, QStringLiteral("Cu&t"), QStringLiteral("Ctrl+X"), &TMainForm::Cut1Click);
    Copy1 = item(edit, QStringLiteral("&Copy"), QStringLiteral("Ctrl+C"), &TMainForm::Copy1Click);
    Paste1 =
        item(edit, QStringLiteral("&Paste"), QStringLiteral("Ctrl+V"), &TMainForm::Paste1Click);
    Delete1 =
        item(edit, QStringLiteral("&Delete"), QStringLiteral("Ctrl+Del"), &TMainForm::Delete1Click);
    edit->addSeparator();
    SelectAll1 = item(edit, QStringLiteral("Select A&ll"), QStringLiteral("Ctrl+A"),
                      &TMainForm::SelectAll1Click);

    QMenu* dialUp = bar->addMenu(QStringLiteral("&Dial-Up"));
    Connect1 = item(dialUp, QStringLiteral("&Connect"), QString(), &TMainForm::Connect1Click);
    Cancel1 = item(dialUp, QStringLiteral("C&ancel Connect"), QString(), &TMainForm::Cancel1Click);
    // Starts disabled: there is nothing to cancel before a dial has begun.
    Cancel1->setEnabled(false);
    Disconnect1 =
        item(dialUp, QStringLiteral("&Disconnect"), QString(), &TMainForm::Disconnect1Click);
    CheckforConnection1 = item(dialUp, QStringLiteral("C&heck Connection"), QString(),
                               &TMainForm::CheckforConnection1Click);
    dialUp->addSeparator();
    DialUpOptions1 = item(dialUp, QStringLiteral("&Dial-Up &Options"), QString(),
                          &TMainForm::DialUpOptions1Click);

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    // These items call the same handlers as the arrows beside the tool buttons.
    OptAntiIdle1 =
        item(options, QStringLiteral("&Anti-Idle"), QString(), &TMainForm::img_AIArrowClick);
    OptLatency1 =
        item(options, QStringLiteral("&Latency"), QString(), &TMainForm::img_LatArrowClick);
    OptPing1 = item(options, QStringLiteral("&Ping"), QString(), &TMainForm::img_PngArrowClick);
    ProxySettings1 = item(options, QStringLiteral("Pro&xy Settings"), QString(),
                          &TMainForm::ProxySettings1Click);
    ServerList1 =
        item(options, QStringLiteral("&Server List"), QString(), &TMainForm::ServerList1Click);
    OptTraceroute1 =
        item(options, QStringLiteral("&Traceroute"), QString(), &TMainForm::img_TrcArrowClick);
    options->addSeparator();
    StayOnTop1 =
        item(options, QStringLiteral("Stay &On Top"), QString(), &TMainForm::StayOnTop1Click);
    StayOnTop1->setCheckable(true);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    Help1 = item(help, QStringLiteral("&Help"), QString(), &TMainForm::Help1Click);
    help->addSeparator();
    OrvaneHomePage1 =
        item(help, QStringLiteral("Orvane Home Page"), QString(), &TMainForm::OrvaneHomePage1Click);
    KivraHomePage1 =
        item(help, QStringLiteral("Kivra Home Page"), QString(), &TMainForm::KivraHomePage1Click);
    help->addSeparator();
    About1 = item(help, QStringLiteral("&About"), QString(), &TMainForm::About1Click);
}

void TMainForm::BuildToolColumn() {
    // One row of the tool column; the pointer fields name the members that the loop fills with the
    // controls it creates.
    struct Tool {
        const char* caption;
        int y;
        ui::TImageButton** button;
        QLabel** red;
        QLabel** green;
        ui::TImageButton** arrow;
        void (TMainForm::*click)();
        void (TMainForm::*arrowClick)();
    };
    // Rows are 32 to 180 pixels down; Finger has no options arrow, so its arrow fields are null.
    const Tool tools[] = {
        {"Anti-Idle", 32, &btn_AntiIdle, &img_AIRed, &img_AIGreen, &img_AIArrow,
         &TMainForm::btn_AntiIdleClick, &TMainForm::img_AIArrowClick},
        {"Finger", 71, &btn_Finger, &img_FngRed, &img_FngGreen, nullptr,
         &TMainForm::btn_FingerClick, nullptr},
        {"Latency", 108, &btn_Latency, &img_LatRed, &img_LatGreen, &img_LatArrow,
         &TMainForm::btn_LatencyClick, &TMainForm::img_LatArrowClick},
        {"Ping", 145, &btn_Ping, &img_PngRed, &img_PngGreen, &img_PngArrow,
         &TMainForm::btn_PingClick, &TMainForm::img_PngArrowClick},
        {"Traceroute", 180, &btn_Trace, &img_TrcRed, &img_TrcGreen, &img_TrcArrow,
         &TMainForm::btn_TraceClick, &TMainForm::img_TrcArrowClick},
    };
    for (const Tool& tool : tools) {
        const QString caption = QString::fromLatin1(tool.caption);
        // The caption stands 15 pixels above its button.
        MakeLabel(client, caption, QRect(18, tool.y - 15, 66, 14));
        auto* button = new ui::TImageButton(caption, il_Switches.Image(0), client);
        button->setGeometry(32, tool.y, 52, 23);
        // The switch changes its image instead of showing a pressed look.
        button->SetPressEffect(false);
        Bind(button, &QAbstractButton::clicked, tool.click);
        *tool.button = button;
        *tool.red = MakePicture(client, ui::pictures::RedLight(), 16, tool.y + 4,
                                caption + QStringLiteral(" stopped"));
        *tool.green = MakePicture(client, ui::pictures::GreenLight(), 87, tool.y + 4,
                                  caption + QStringLiteral(" running"));
        (*tool.green)->hide();
        // Rows without an arrow leave their arrow member untouched.
        if (tool.arrow) {
            auto* arrow = new ui::TImageButton(caption + QStringLiteral(" Options"),
                                               il_Arrows.Image(0), client);
            // The arrow sits above the button's right end, 18 pixels higher.
            arrow->setGeometry(86, tool.y - 18, 15, 17);
            Bind(arrow, &QAbstractButton::clicked, tool.arrowClick);
            *tool.arrow = arrow;
        }
    }
}

// Both graphs share the same area and start hidden; which one shows depends on the tool in use.
void TMainForm::BuildDisplayArea() {
    img_AIGraph = new ui::TGraphImage(QStringLiteral("Anti-Idle graph"),
                                      QStringLiteral("Graphic display of last 13 pings"), client);
    img_AIGraph->setGeometry(kGraphArea);
    img_AIGraph->hide();
    img_LatGraph =
        new ui::TGraphImage(QStringLiteral("Latency graph"),
                            QStringLiteral("Graphic display of latency in milliseconds"), client);
    img_LatGraph->setGeometry(kGraphArea);
    img_LatGraph->hide();

    anm_CL = new ui::TAnimate(client);
    anm_CL->setGeometry(329, 38, 85, 75);
    // The clip plays on the display panel itself, not in a square of its own background.
    anm_CL->SetTransparent(true);

    // Every session label starts hidden, centred, and carries its meaning as a tooltip.
    auto sessionLabel = [this](const QRect& geometry, const QColor& colour, const QString& hint) {
        QLabel* label = MakeLabel(client, QString(), geometry);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(TahomaFont(9));
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, colour);
        label->setPalette(text);
        label->setToolTip(hint);
        label->hide();
        return label;
    };
    // The ping light is the only session label with a filled background, amber behind black text.
    PingLight = sessionLabel(QRect(315, 154, 118, 13), Qt::black, QString());
    PingLight->setText(QStringLiteral("Ping"));
    PingLight->setWordWrap(true);
    QPalette amber = PingLight->palette();
    amber.setColor(QPalette::Window, QColor(238, 181, 9));
    PingLight->setPalette(amber);
    PingLight->setAutoFillBackground(true);
    lbl_Method = sessionLabel(QRect(315, 173, 58, 13), QColor(128, 128, 0),
                              QStringLiteral("Anti-idle method"));
    ModeLBL = sessionLabel(QRect(376, 173, 57, 13), QColor(255, 0, 0),
                           QStringLiteral("Anti-idle sequence"));
    GoodLBL = sessionLabel(QRect(315, 192, 53, 13), QColor(0, 128, 0),
                           QStringLiteral("Successful/Total"));
    TimeLBL =
        sessionLabel(QRect(376, 192, 61, 13), Qt::white, QStringLiteral("Anti-idle session timer"));
    // Captions until a session writes its own: a single-host session keeps "Sequence" blinking.
    ModeLBL->setText(QStringLiteral("Sequence"));
    TimeLBL->setText(QStringLiteral("Time"));
}

// The status text spans x 20 to 433; the question label lies over its right part and the Yes and
// No buttons sit at the right end, hidden until a question is asked.
void TMainForm::BuildStatusBar() {
    StatusLBL = MakeLabel(client, QString(), QRect(20, 224, 413, 15));
    StatusLBL->setFont(TahomaFont(9));
    QPalette white = StatusLBL->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    StatusLBL->setPalette(white);
    StatusLBL->setToolTip(QStringLiteral("Kivra status"));

    lbl_Question = MakeLabel(client, QString(), QRect(220, 224, 165, 17));
    QPalette red = lbl_Question->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbl_Question->setPalette(red);
    lbl_Question->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    btn_Yes = new ui::TImageButton(QStringLiteral("Yes"), ui::pictures::YesButton(), client);
    btn_Yes->move(388, 223);
    btn_Yes->hide();
    btn_No = new ui::TImageButton(QStringLiteral("No"), ui::pictures::NoButton(), client);
    btn_No->move(412, 224);
    btn_No->hide();
    Bind(btn_Yes, &QAbstractButton::clicked, &TMainForm::btn_YesClick);
    Bind(btn_No, &QAbstractButton::clicked, &TMainForm::btn_NoClick);
}

namespace {

// Every panel starts hidden; the wide flag goes to the shared panel setup.
QFrame* MakePanel(QWidget* parent, const QString& title, bool wide) {
    auto* panel = new QFrame(parent);
    ui::SetUpTitledPanel(panel, title, wide);
    panel->hide();
    return panel;
}

} // namespace

// The History panel is the only one shown at start; every other panel waits for its command.
void TMainForm::BuildPanels() {
    pnl_History = MakePanel(client, QStringLiteral("History"), false);
    re_History = new QPlainTextEdit(pnl_History);
    re_History->setGeometry(4, 20, 159, 163);
    re_History->setReadOnly(true);
    re_History->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_History->setFont(PixelFont(QStringLiteral("MS Serif"), 8));
    re_History->setAccessibleName(QStringLiteral("History"));
    ui::PaintOutputBox(re_History);
    pnl_History->show();

    BuildOptionsPanels();
    BuildServerPanel();

    // Ties the menu item's check mark to the panel's open state in both directions of change.
    pnl_Resolve = new tools::TResolvePanel(*this, client);
    // The menu item flips its own check mark when triggered; the panel's Close clears it too.
    connect(pnl_Resolve, &tools::TResolvePanel::OpenChanged, Resolve1, &QAction::setChecked);
    // A closed report may free the wide background, so its visibility is worked out again.
    pnl_AIReport = new antiidle::TReportPanel(m_services, client);
    Bind(pnl_AIReport, &antiidle::TReportPanel::ReportClosed, &TMainForm::UpdateWideBackground);
    pnl_Ping = new tools::TPingPanel(*this, client);
    pnl_Finger = new tools::TFingerPanel(*this, client);
    pnl_Trace = new tools::TTracePanel(*this, client);
    pnl_ISPTree = new tools::TISPTreePanel(*this, client);
}

// Builds the options panels and records them in m_optionsPanels with their arrows and save
// questions.
void TMainForm::BuildOptionsPanels() {
    // Anti-Idle options scroll, since they are taller than the centre area.
    sb_AI = new QScrollArea(client);
    sb_AI->setGeometry(kCentreArea);
    sb_AI->setAccessibleName(QStringLiteral("Anti-Idle Options"));
    sb_AI->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* ai = new QWidget;
    // As wide as the view beside the vertical scroll bar, so nothing is cut at the right.
    ai->setFixedSize(kCentreArea.width() - 2 * sb_AI->frameWidth() -
                         sb_AI->verticalScrollBar()->sizeHint().width(),
                     262);
    QLabel* aiTitle = MakeLabel(ai, QStringLiteral("Anti-Idle Options"), QRect(6, 3, 140, 14));
    aiTitle->setFont(TahomaFont(11, true));
    rg_AIMethod = new ui::TRadioGroup(
        QStringLiteral("Anti-Idle Method"),
        {QStringLiteral("HTTP Gets"), QStringLiteral("ICMP Pings"), QStringLiteral("Alternate")},
        ai);
    rg_AIMethod->setGeometry(4, 20, ai->width() - 8, 66);
    // The field stands between its caption and its unit, each caption as wide as its text.
    QLabel* frequency = MakeLabel(ai, QStringLiteral("Frequency: "), QRect(6, 92, 0, 16));
    frequency->resize(frequency->sizeHint().width(), 16);
    edt_AIFreq = new RangeEdit(1, 60, ai);
    // Two digits at most: a narrow field leaves the unit its room.
    edt_AIFreq->setGeometry(frequency->geometry().right() + 1, 90, 26, 20);
    const int unitX = edt_AIFreq->geometry().right() + 3;
    QLabel* minutes =
        MakeLabel(ai, QStringLiteral("minutes"), QRect(unitX, 92, ai->width() - unitX, 16));
    QLabel* host = MakeLabel(ai, QStringLiteral(" Host to Ping (Optional): "),
                             QRect(4, 114, ai->width() - 8, 16));
    edt_AIHost = MakeEdit(ai, 6, 131, ai->width() - 12);
    edt_AIHost->setToolTip(QStringLiteral("Enter hostname to ping"));
    // Screen readers name each field by its caption.
    const auto captionOf = [](QLabel* caption, QWidget* field) {
        caption->setBuddy(field);
        QString name = caption->text().trimmed();
        if (name.endsWith(u':'))
            name.chop(1);
        field->setAccessibleName(name);
    };
    captionOf(frequency, edt_AIFreq);
    captionOf(host, edt_AIHost);
    // The unit becomes the field's description, so its value is read as minutes.
    edt_AIFreq->setAccessibleDescription(minutes->text());
    cb_AIOptions = new ui::TCheckListBox(
        {QStringLiteral("Cycle server list"), QStringLiteral("Minimize Kivra on start"),
         QStringLiteral("Vary packet size"), QStringLiteral("Show report on stop")},
        ai);
    cb_AIOptions->setGeometry(4, 156, ai->width() - 8, 76);
    cb_AIOptions->setFont(TahomaFont(10));
    // The items show whole, never behind a sideways scroll bar the list has no room for.
    cb_AIOptions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The room is the list's width without its frame; the font steps from 10 down to 9 and then 8
    // while the widest item is wider, at most two steps.
    const int room = cb_AIOptions->width() - 2 * cb_AIOptions->frameWidth();
    for (int pixels = 9; cb_AIOptions->sizeHintForColumn(0) > room && pixels >= 8; --pixels)
        cb_AIOptions->setFont(TahomaFont(pixels));
    cb_AIOptions->setAccessibleName(QStringLiteral("Anti-Idle options"));
    sb_AI->setWidget(ai);
    sb_AI->hide();

    pnl_Latency = MakePanel(client, QStringLiteral("Latency Options"), false);
    MakeLabel(pnl_Latency, QStringLiteral("ISP Host:"), QRect(8, 26, 150, 16));
    edt_LatHost = MakeEdit(pnl_Latency, 8, 44, 150);
    se_LatTO = MakeSpinRow(pnl_Latency, QStringLiteral("Time-out:"), 72, 70, 60, 1, 1000, 1,
                           QStringLiteral("seconds"));
    se_LatInterval = MakeSpinRow(pnl_Latency, QStringLiteral("Interval:"), 114, 70, 70, 1, 100000,
                                 500, QStringLiteral("msecs"));

    pnl_PingOptions = MakePanel(client, QStringLiteral("Ping Options"), false);
    se_PngBytes = MakeSpinRow(pnl_PingOptions, QStringLiteral("Packet Size:"), 28, 80, 70, 1, 65535,
                              56, QStringLiteral("bytes"));
    se_PngTO = MakeSpinRow(pnl_PingOptions, QStringLiteral("Time-out:"), 70, 80, 70, 1, 1000, 5,
                           QStringLiteral("seconds"));

    pnl_traceOptions = MakePanel(client, QStringLiteral("Traceroute Options"), false);
    se_TrcBytes = MakeSpinRow(pnl_traceOptions, QStringLiteral("Packet Size:"), 22, 80, 70, 1,
                              65535, 56, QStringLiteral("bytes"));
    se_TrcTO = MakeSpinRow(pnl_traceOptions, QStringLiteral("Time-out:"), 60, 80, 70, 1, 1000, 5,
                           QStringLiteral("seconds"));
    cb_TrcTestPack = MakeCheck(pnl_traceOptions, QStringLiteral("Send Test Packet"), 8, 100, 150);
    FitCaptions({cb_TrcTestPack});
    rg_TrcMode = new ui::TRadioGroup(QStringLiteral("Mode"),
                                     {QStringLiteral("Asynchronous"), QStringLiteral("Blocking")},
                                     pnl_traceOptions);
    rg_TrcMode->setGeometry(6, 120, 152, 50);

    pnl_DialUp = MakePanel(client, QStringLiteral("Dial-Up Options"), false);
    MakeLabel(pnl_DialUp, QStringLiteral("Connection:"), QRect(6, 22, 70, 16));
    cb_RasConnect = new QComboBox(pnl_DialUp);
    cb_RasConnect->setGeometry(72, 20, 90, 20);
    cb_RasConnect->setAccessibleName(QStringLiteral("Connection"));
    MakeLabel(pnl_DialUp, QStringLiteral("UserName:"), QRect(6, 45, 70, 16));
    edt_RasUserName = MakeEdit(pnl_DialUp, 72, 43, 90);
    MakeLabel(pnl_DialUp, QStringLiteral("Password:"), QRect(6, 68, 70, 16));
    edt_RasPassword = MakeEdit(pnl_DialUp, 72, 66, 90);
    edt_RasPassword->setEchoMode(QLineEdit::Password);
    edt_RasPassword->setMaxLength(255);
    cb_RasCnctOnStrt = MakeCheck(pnl_DialUp, QStringLiteral("Connect on start"), 6, 92, 156);
    cb_RasAIStrt = MakeCheck(pnl_DialUp, QStringLiteral("Start Anti-Idle on connect"), 6, 110, 156);
    cb_RasRCID = MakeCheck(pnl_DialUp, QStringLiteral("Re-connect if disconnected"), 6, 128, 156);
    cb_RasDisc = MakeCheck(pnl_DialUp, QStringLiteral("Disconnect after"), 6, 146, 156);
    FitCaptions({cb_RasCnctOnStrt, cb_RasAIStrt, cb_RasRCID, cb_RasDisc});
    // This spin box has no caption of its own: the "Disconnect after" box above it serves as one,
    // with "minutes" beside it.
    se_RasDisc = MakeSpin(pnl_DialUp, 1, 1000000, 60, 6, 164, 80);
    MakeLabel(pnl_DialUp, QStringLiteral("minutes"), QRect(90, 166, 60, 16));

    pnl_Proxy = MakePanel(client, QStringLiteral("Proxy Options"), false);
    cb_PxyEnable = MakeCheck(pnl_Proxy, QStringLiteral("Enable Proxy"), 8, 22, 150);
    FitCaptions({cb_PxyEnable});
    MakeLabel(pnl_Proxy, QStringLiteral("Proxy Server:"), QRect(8, 44, 150, 16));
    edt_PxyServer = MakeEdit(pnl_Proxy, 8, 60, 150);
    MakeLabel(pnl_Proxy, QStringLiteral("Port:"), QRect(8, 86, 60, 16));
    edt_PxyPort = MakeEdit(pnl_Proxy, 80, 84, 78);
    MakeLabel(pnl_Proxy, QStringLiteral("Username:"), QRect(8, 112, 70, 16));
    edt_PxyUser = MakeEdit(pnl_Proxy, 80, 110, 78);
    MakeLabel(pnl_Proxy, QStringLiteral("Password:"), QRect(8, 138, 70, 16));
    edt_PxyPass = MakeEdit(pnl_Proxy, 80, 136, 78);
    edt_PxyPass->setEchoMode(QLineEdit::Password);
    edt_PxyPass->setMaxLength(255);

    // Each options panel with its tool-column arrow, the question asked about unsaved changes and
    // two further settings; Dial-Up and Proxy have no arrow.
    m_optionsPanels = {
        {sb_AI, img_AIArrow, QStringLiteral("Save changes to Anti-Idle Options?"), nullptr, true},
        {pnl_Latency, img_LatArrow, QStringLiteral("Save changes to Latency Options?"), edt_LatHost,
         false},
        {pnl_PingOptions, img_PngArrow, QStringLiteral("Save changes to Ping Options?"),
         se_PngBytes, false},
        {pnl_traceOptions, img_TrcArrow, QStringLiteral("Save changes to Traceroute Options?"),
         se_TrcBytes, false},
        {pnl_DialUp, nullptr, QStringLiteral("Save changes to Dial-Up Options?"), nullptr, true},
        {pnl_Proxy, nullptr, QStringLiteral("Save changes to Proxy Settings?"), nullptr, false},
    };
}

// Builds the Server List panel: a host field, the list, and a column of command buttons.
void TMainForm::BuildServerPanel() {
    pnl_Servers = MakePanel(client, QStringLiteral("Server List"), true);
    MakeLabel(pnl_Servers, QStringLiteral("Host:"), QRect(8, 24, 30, 16));
    edt_SrvHost = MakeEdit(pnl_Servers, 40, 22, 150);
    edt_SrvHost->setToolTip(QStringLiteral("Enter hostname to add to ping list"));
    edt_SrvHost->setAccessibleName(QStringLiteral("Host"));
    ListBox1 = new QListWidget(pnl_Servers);
    ListBox1->setGeometry(8, 48, 182, 132);
    ListBox1->setToolTip(QStringLiteral("Server list"));
    ListBox1->setAccessibleName(QStringLiteral("Server list"));

    struct Command {
        const char* caption;
        ui::pictures::Command picture;
        ui::TImageButton** button;
        void (TMainForm::*click)();
    };
    const Command commands[] = {
        {"Add Host", ui::pictures::Command::Add, &btn_SrvAdd, &TMainForm::btn_SrvAddClick},
        {"Edit Host", ui::pictures::Command::Edit, &btn_SrvEdit, &TMainForm::btn_SrvEditClick},
        {"Delete Host", ui::pictures::Command::Delete, &btn_SrvDelete,
         &TMainForm::btn_SrvDeleteClick},
        {"Update  List", ui::pictures::Command::Update, &btn_SrvUpdate,
         &TMainForm::btn_SrvUpdateClick},
        {"Close", ui::pictures::Command::Close, &btn_SrvClose, &TMainForm::btn_SrvCloseClick},
    };
    // Buttons stand at x 200 and are 31 pixels apart: y 26, 57, 88, 119 and 150.
    int y = 26;
    for (const Command& command : commands) {
        const QString caption = QString::fromLatin1(command.caption);
        // The caption label the button maker hands back is not kept.
        ui::TCaptionLabel* label = nullptr;
        auto* button = ui::MakeCommandButton(pnl_Servers, caption,
                                             ui::pictures::CommandButton(command.picture),
                                             QPoint(200, y), 80, &label);
        Bind(button, &QAbstractButton::clicked, command.click);
        *command.button = button;
        y += 31;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up, status line and history

void TMainForm::FormCreate() {
    // The help file path is looked up once, for Help1Click.
    m_helpFile = m_files.HelpFile();
    // A folder that cannot be made is reported and the start continues.
    if (QString error; !m_files.MakeFolders(&error))
        ReportError(error);
    LoadSettings();
    // Shown first so that the question AskAbortOrIgnore may ask has a window to stand on.
    show();
    // Once, with the window standing: every trace relies on the answer.
    if (!net::IcmpUnitStart([this](const QString& reason) { return AskAbortOrIgnore(reason); }))
        AbortProgram();
    // An animation file that fails to load is reported, and m_animationOpen stays false so the
    // clip is never played.
    try {
        anm_CL->SetFileName(m_files.AnimationFile());
        m_animationOpen = true;
    } catch (const std::exception& error) {
        // The program stays usable without its decorative animation.
        ReportError(QString::fromUtf8(error.what()));
    }
    // The History panel is raised above the other centre panels made after it.
    pnl_History->raise();
    SetStatus(QString());
    // The session clock runs as a chronometer but stays disabled until a session starts, so ticks
    // change nothing yet.
    TickingClock1->SetMode(TTickingClockMode::tcmChronoMeter);
    TickingClock1->Enabled = false;
    AISessionRunning = false;
    FillDialUpEntries();
    LoadSettings();
    if (m_animationOpen)
        anm_CL->Play(1, 41, 0);
    LoadServerList();

    // Dials on start only when not connected already; Anti-Idle starts on its own only when a
    // connection is found, not after a dial begun here.
    const bool connected = CheckConnection();
    if (cb_RasCnctOnStrt->isChecked() && !connected)
        DialConnection();
    else if (connected && cb_RasAIStrt->isChecked())
        btn_AntiIdleClick();
}

// Sets the status line text and paints it immediately.
void TMainForm::SetStatus(const QString& text) {
    StatusLBL->setText(text);
    // Callers often block right after reporting, so the label is painted now.
    StatusLBL->repaint();
}

QString TMainForm::Status() const {
    return StatusLBL->text();
}

// Each entry gets a bullet and the view scrolls to the end so the newest line is visible.
void TMainForm::AddHistory(const QString& text) {
    re_History->appendPlainText(QStringLiteral("\u2022 ") + text);
    re_History->moveCursor(QTextCursor::End);
    re_History->ensureCursorVisible();
}

// While enabled, shows the clock's text and blinks the mode label: hidden on every fifth second,
// such as 10, and shown again at 11.
void TMainForm::TickingClock1Tick() {
    if (!TickingClock1->Enabled)
        return;
    TimeLBL->setText(TickingClock1->Text());
    TimeLBL->repaint();
    if (TickingClock1->Seconds() % 5 == 0)
        ModeLBL->hide();
    else if (ModeLBL->isHidden())
        ModeLBL->show();
}

// ---------------------------------------------------------------------------------------------
// Panels

void TMainForm::UpdateWideBackground() {
    // The wide background shows while Finger, Ping or Traceroute has its green light on, or while
    // the server, report or ISP tree panel is open.
    const bool inUse = !img_FngGreen->isHidden() || !img_PngGreen->isHidden() ||
                       !img_TrcGreen->isHidden() || !pnl_Servers->isHidden() ||
                       !pnl_AIReport->isHidden() || !pnl_ISPTree->isHidden();
    img_Bg2->setVisible(inUse);
}

// Both commands are handed to their panels, which own their state.
void TMainForm::ISPTree1Click() {
    pnl_ISPTree->ISPTree1Click();
}

void TMainForm::Resolve1Click() {
    pnl_Resolve->Resolve1Click();
}

// ---------------------------------------------------------------------------------------------
// Window commands

void TMainForm::HideKivra1Click() {
    // A hide from code is not spontaneous, so hideEvent emits FormHide.
    hide();
}

// A handler set by the owner takes over Exit; without one the event loop ends with code 0.
void TMainForm::Exit1Click() {
    if (m_exitHandler)
        m_exitHandler();
    else
        QCoreApplication::exit(0); // quit() would ask this window to close, and it only hides
}

// Rejecting the close keeps the window alive, so the tray can show it again.
void TMainForm::closeEvent(QCloseEvent* event) {
    // The close box only hides the window; Exit ends the program.
    event->ignore();
    hide();
}

// FormShow and FormHide are emitted only for shows and hides made by the program, not for ones the
// window system reports.
void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring from the minimised state is no showing of a hidden window.
    if (!event->spontaneous())
        Q_EMIT FormShow();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT FormHide();
}

// Already topmost windows are left alone; otherwise the flag is added, the position restored and
// the window shown again, since changing the flags hides it.
void TMainForm::MakeTopmost(QWidget* window) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    const QPoint position = window->pos();
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing the flags re-creates the native window; keep it where it was.
    window->move(position);
    if (visible)
        window->show();
}

// Each activation while Stay On Top is checked makes the window topmost; the flag is set at most
// once.
void TMainForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && StayOnTop1->isChecked())
        MakeTopmost(this);
    QMainWindow::changeEvent(event);
}

void TMainForm::StayOnTop1Click() {
    // Takes effect at the next activation; unchecking lowers nothing until the next start.
    if (StayOnTop1->isChecked() && isActiveWindow())
        MakeTopmost(this);
}

// A help file that cannot be shown gives a warning box instead.
void TMainForm::Help1Click() {
    if (!m_services.ShowHelp(m_helpFile))
        m_services.ShowMessage(QString::fromLatin1(kProductCaption),
                               QStringLiteral("Help File Not Found!"), ui::MessageIcon::Warning);
}

// Both home pages are built on kMakerHost and opened through the services.
void TMainForm::OrvaneHomePage1Click() {
    m_services.OpenUrl(QUrl(QStringLiteral("http://%1/").arg(QLatin1String(kMakerHost))));
}

void TMainForm::KivraHomePage1Click() {
    m_services.OpenUrl(QUrl(QStringLiteral("http://%1/kivra").arg(QLatin1String(kMakerHost))));
}

void TMainForm::About1Click() {
    ShowAboutBox(m_services, this);
}

// ---------------------------------------------------------------------------------------------
// Edit commands act on the focused text field of this window.

namespace {

// What an edit command acts on: a spin box with its inner line edit, or exactly one kind of text
// field, or nothing.
struct TextTarget {
    QLineEdit* line = nullptr;
    QTextEdit* rich = nullptr;
    QPlainTextEdit* plain = nullptr;
    QAbstractSpinBox* spin = nullptr;
};

// A focused spin box acts through its inner line edit, and a focused inner line edit is paired
// with its spin box; a null focus or any other widget leaves every member null.
TextTarget TextOf(QWidget* focus) {
    TextTarget target;
    if (!focus)
        return target;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        target.spin = spin;
        target.line = spin->findChild<QLineEdit*>();
    } else if (auto* spinParent = qobject_cast<QAbstractSpinBox*>(focus->parentWidget())) {
        target.spin = spinParent;
        target.line = qobject_cast<QLineEdit*>(focus);
    } else {
        target.line = qobject_cast<QLineEdit*>(focus);
        target.rich = qobject_cast<QTextEdit*>(focus);
        target.plain = qobject_cast<QPlainTextEdit*>(focus);
    }
    return target;
}

// Tries the line edit first, then the rich and plain text editors; with no text target nothing
// happens.
template <typename Action> void OnText(QWidget* focus, Action action) {
    TextTarget target = TextOf(focus);
    if (target.line)
        action(target.line);
    else if (target.rich)
        action(target.rich);
    else if (target.plain)
        action(target.plain);
}

} // namespace

// Returns the widget that edit commands act on.
QWidget* TMainForm::EditTarget() const {
    QWidget* focus = focusWidget();
    // A menu opened from the keyboard holds the focus while it is open; the commands are meant
    // for the control that had it before.
    if (focus && focus == menuWidget() && m_focusBeforeMenu)
        return m_focusBeforeMenu;
    return focus;
}

void TMainForm::Undo1Click() {
    OnText(EditTarget(), [](auto* edit) { edit->undo(); });
}
void TMainForm::Cut1Click() {
    OnText(EditTarget(), [](auto* edit) { edit->cut(); });
}
void TMainForm::Copy1Click() {
    OnText(EditTarget(), [](auto* edit) { edit->copy(); });
}
void TMainForm::Paste1Click() {
    OnText(EditTarget(), [](auto* edit) { edit->paste(); });
}
void TMainForm::SelectAll1Click() {
    OnText(EditTarget(), [](auto* edit) { edit->selectAll(); });
}
// Spin boxes are cleared as a whole, so their own state follows the empty text.
void TMainForm::Delete1Click() {
    // Empties the whole text, not only the selection, read-only fields included.
    TextTarget target = TextOf(EditTarget());
    if (target.spin)
        target.spin->clear();
    else
        OnText(EditTarget(), [](auto* edit) { edit->clear(); });
}

// Returns true when the key belongs to any menu item, even a disabled one, so the key is consumed
// either way.
bool TMainForm::DispatchMenuShortcut(const QKeySequence& key) {
    for (const auto& [shortcut, action] : m_menuShortcuts) {
        if (shortcut != key)
            continue;
        // The first item in menu order owns the key, enabled or not; "Select All" shares
        // Ctrl+A with Tools > Anti-Idle and so is reached only from the menu.
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Events

void TMainForm::EggTimerTimer() {
    // Status lines shown one by one, every two seconds, after the hidden gesture on the status
    // line.
    static const char* const kLines[] = {
        "Status: Kivra keeps your line awake.",   "Status: Every packet a small heartbeat.",
        "Status: Idle is a state of mind.",       "Status: Built by people who hate redialling.",
        "Status: Thanks for keeping us company.",
    };
    constexpr int kLineCount = sizeof kLines / sizeof kLines[0];
    // m_eggLine is the index of the next line: the first is shown at once, the rest at each tick,
    // and the tick after the fifth stops the timer, rewinds and clears the status.
    if (m_eggLine < kLineCount) {
        SetStatus(QString::fromLatin1(kLines[m_eggLine++]));
        return;
    }
    EggTimer->stop();
    m_eggLine = 0;
    SetStatus(QString());
}

// The application-wide filter: the switch handles focus and shortcut keys for any widget of this
// window, then the rest handles the host field and the status labels.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusOut: {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* focus = static_cast<QFocusEvent*>(event);
        if (!widget || widget->window() != this || focus->reason() != Qt::MenuBarFocusReason)
            break;
        // The menu bar takes the keyboard while a menu opened from it is open, and a text field
        // drops its selection when the focus leaves for the menu bar. Leaving for a menu keeps
        // it, so the field is told that instead: Cut and Copy then find what was selected.
        m_focusBeforeMenu = widget;
        // A line edit keeps its selection when it loses focus to a popup, so the original event is
        // swallowed and this one is sent in its place.
        QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(widget, &toMenu);
        return true;
    }
    // Only keys that match a stored menu shortcut are taken; anything else goes on to the rest of
    // the filter.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this)
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence sequence(key->keyCombination());
        bool ours = false;
        for (const auto& entry : std::as_const(m_menuShortcuts))
            ours = ours || entry.first == sequence;
        if (!ours)
            break;
        // Accepting the override makes Qt deliver the key as a key press instead of matching it
        // against other shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key so it arrives here as a key press, ahead of any other shortcut.
            event->accept();
            return true;
        }
        // The key press is handled here and consumed, so the focused control never sees it.
        DispatchMenuShortcut(sequence);
        return true;
    }
    default:
        break;
    }

    // Enter in the host field presses Add on key down, adding only when the field has text, and
    // releases it on key up; both are swallowed, so the field never sees Enter.
    if (watched == edt_SrvHost) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (event->type() == QEvent::KeyPress) {
                    btn_SrvAdd->Press().Press();
                    if (!edt_SrvHost->text().isEmpty())
                        Guarded(&TMainForm::btn_SrvAddClick);
                } else {
                    btn_SrvAdd->Press().Release();
                }
                return true;
            }
        }
    } else if ((watched == StatusLBL || watched == lbl_Question) &&
               event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto all = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
        if (mouse->button() == Qt::RightButton && mouse->modifiers() == all) {
            m_eggLine = 0;
            EggTimerTimer();
            EggTimer->start();
        }
    }
    // Every event not consumed above goes on to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kivra::app
