// The tool's real Qt windows, offscreen: layout and texts, the proposal in the address
// field, the hold-to-show buttons, the focus handlers, the error boxes, the copy button and
// the start of the program.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "platform/tool_ui.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroup_program.h"
#include "tool/mkgroupsuccess.h"
#include "tool/tests/tool_fakes.h"
#include "tool/tests/uncaught_error_cases.h"

namespace zendra {
namespace {

using namespace testing_fakes;

// Searches only top-level widgets by object name. It returns nullptr when no window carries the
// name, which the layout tests assert against before using the result.
QWidget* top_level(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
}

// Searches all descendants of `window` recursively, not only direct children, so an edit inside a
// group box is found. The result is null when the name is absent or the widget is of another type.
template <typename T>
T* child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Converts UTF-16 test strings for comparison with Qt texts. The length is passed explicitly, so
// the view need not end in a null character.
QString q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// What a message box showed.
struct Box {
    // The box's message text, compared against the expected message.
    QString text;
    // NoIcon is both the default and what the uncaught-error test expects.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The count of buttons the box carried; the tests expect 1, the OK button alone.
    int buttons = 0;
};

// Closes each message box that opens, with its OK button, and records what it showed;
// `after_each` runs after a box has been closed.
class BoxCloser {
public:
    // Polling starts at construction, so any box opened while the closer lives is caught on the
    // next tick.
    explicit BoxCloser(std::function<void()> after_each = {}) : after_each_(std::move(after_each)) {
        // The timer keeps firing inside the nested event loop of a modal box. That is how a box
        // that blocks the test's own call gets closed.
        QObject::connect(&timer_, &QTimer::timeout, [this] { close_open_box(); });
        // Polls every 20 ms. The QTimer stops when the closer is destroyed, so the closer must
        // outlive every action whose boxes it should close.
        timer_.start(20);
    }
    // Boxes in the order they were closed; the tests read back() for the latest one.
    std::vector<Box> boxes;

private:
    void close_open_box() {
        // Only a message box that is the active modal widget is handled. Any other modal window,
        // such as the success window, is left open.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Recorded before the click, because the click closes the box.
        boxes.push_back({box->text(), box->icon(), static_cast<int>(box->buttons().size())});
        // Requires the box to have an OK button.
        box->button(QMessageBox::Ok)->click();
        // Runs the callback on a later pass of the event loop rather than from inside this timer
        // callback.
        if (after_each_) QTimer::singleShot(0, after_each_);
    }

    // Owned by the closer; destroying it ends the polling.
    QTimer timer_;
    // Optional; when empty, nothing runs after a box is closed.
    std::function<void()> after_each_;
};

// Waits, with a generous limit, until `done` holds.
bool wait_for(const std::function<bool()>& done) {
    // Polls up to 2000 times every 10 ms, about 20 seconds, processing events in between so queued
    // focus changes arrive. The final call reports the outcome once the limit is reached.
    for (int i = 0; i < 2000 && !done(); ++i) QTest::qWait(10);
    return done();
}

// Equal minimum and maximum sizes pin the window to `size`. The flags must include the close
// button and system menu but neither the minimise nor the maximise button.
void expect_fixed_with_close_box_only(QWidget* window, QSize size) {
    EXPECT_EQ(window->minimumSize(), size);
    EXPECT_EQ(window->maximumSize(), size);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

// Centred on the screen, give or take the window frame the system adds.
void expect_centred(QWidget* window) {
    // Uses the primary screen's available area, which excludes panels, so the reference point is
    // the centre of the usable space.
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint off = window->geometry().center() - screen_centre;
    // This is the decoration added around the client area. With no frame, the tolerance shrinks to
    // one pixel, which covers the rounding of QRect::center for even sizes.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // For example, a 10-pixel frame width accepts a horizontal offset of up to 11 pixels either
    // way.
    EXPECT_LE(std::abs(off.x()), frame.width() + 1) << off.x();
    EXPECT_LE(std::abs(off.y()), frame.height() + 1) << off.y();
}

// The expected place of one named widget, checked against its direct parent.
struct Component {
    const char* name;
    const char* parent;
    // The geometry in the parent's coordinates, as QWidget::geometry reports it.
    QRect place;
    const char16_t* text;  // nullptr: no text to check
};

// For each entry, the widget must exist under `window`, its direct parent must carry the expected
// name and its geometry must match. When a text is given, the text must match too.
void expect_components(QWidget* window, const std::vector<Component>& components) {
    for (const Component& c : components) {
        QWidget* widget = child<QWidget>(window, c.name);
        // An ASSERT in a void helper returns from this helper only, so the remaining components go
        // unchecked while the test goes on.
        ASSERT_NE(widget, nullptr) << c.name;
        // Checks the immediate parent, so a widget moved into another group box fails even when
        // its geometry still matches.
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent)) << c.name;
        EXPECT_EQ(widget->geometry(), c.place) << c.name;
        if (c.text == nullptr) continue;
        const QString expected = QString::fromUtf16(c.text);
        QString shown;
        // At most one of these casts applies to a given widget. A widget of any other type leaves
        // `shown` empty, so only an empty expected text matches it.
        if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
        if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
        if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
        EXPECT_EQ(shown, expected) << c.name;
    }
}

// The creation window with stand-ins for the adapters, the random numbers and the rest.
struct CreationWindow : testing::Test {
    // The real Qt window. The form below drives it, with fakes for everything else.
    std::unique_ptr<platform::MkgroupWindow> view = platform::make_mkgroup_window();
    FakeSuccessWindow success_window;
    FakeClipboard clipboard;
    FakeApplication application;
    FakeAdapterQuery adapters;
    ScriptedRandom random;
    // The success form over fakes, handed to the creation form.
    Taddokfrm addokfrm{success_window, clipboard};
    // Declared after everything it refers to, so those members are built before it and destroyed
    // after it.
    Tmkgroupfrm mkgroupfrm{*view, addokfrm, application, nullptr, adapters, random};
    // Looked up once the view exists. It is null if the window carries another object name, which
    // the layout test asserts against.
    QWidget* form = top_level("mkgroupfrm");

    // Null for a name that is not under the form.
    QLineEdit* edit(const char* name) { return child<QLineEdit>(form, name); }
};

TEST_F(CreationWindow, LayoutTextsAndFixedBorder) {
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf16(u"创建一个虚拟网络"));
    expect_fixed_with_close_box_only(form, QSize(404, 378));
    expect_components(
        form,
        {
            {"GroupBox1", "mkgroupfrm", {0, 0, 404, 201}, u"网络基本信息   "},
            {"Label1", "GroupBox1", {16, 38, 73, 25}, u"网络名称"},
            {"Edit1", "GroupBox1", {96, 38, 145, 32}, u""},
            {"Label3", "GroupBox1", {16, 75, 73, 25}, u"网络密码"},
            {"Edit2", "GroupBox1", {96, 75, 145, 32}, u""},
            {"Label6", "GroupBox1", {16, 111, 73, 25}, u"管理邮箱"},
            {"Edit3", "GroupBox1", {96, 111, 145, 32}, u""},
            {"Label8", "GroupBox1", {16, 149, 73, 25}, u"管理密码"},
            {"Edit4", "GroupBox1", {96, 149, 145, 32}, u""},
            {"Label4", "GroupBox1", {248, 40, 193, 17}, u"字母和数字的组合"},
            {"Label2",
             "GroupBox1",
             {248, 64, 153, 49},
             u"其他计算机必须使用这个密码,才能加入您的网络"},
            {"GroupBox2", "mkgroupfrm", {0, 201, 404, 104}, u"IP地址分配信息  "},
            {"Label9", "GroupBox2", {16, 32, 297, 25}, u"如果您不是专业人士,请勿修改以下配置"},
            {"Label5", "GroupBox2", {16, 56, 81, 25}, u"IP 网段"},
            {"Edit5", "GroupBox2", {96, 56, 105, 32}, u""},
            {"Label7", "GroupBox2", {205, 56, 15, 25}, u"/"},
            {"Edit6", "GroupBox2", {216, 56, 113, 32}, u"255.255.255.0"},
            {"Button1", "mkgroupfrm", {104, 312, 161, 33}, u"创建我的虚拟网络"},
            {"StatusBar1", "mkgroupfrm", {0, 356, 404, 22}, nullptr},
            {"PasswordEditButton1", "Edit2", {115, 3, 28, 26}, nullptr},
            {"PasswordEditButton2", "Edit4", {115, 3, 28, 26}, nullptr},
        });
    // Only the two password fields mask their text.
    EXPECT_EQ(edit("Edit2")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("Edit4")->echoMode(), QLineEdit::Password);
    for (const char* name : {"Edit1", "Edit3", "Edit5", "Edit6"})
        EXPECT_EQ(edit(name)->echoMode(), QLineEdit::Normal);
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}) {
        EXPECT_FALSE(edit(name)->isReadOnly()) << name;
        EXPECT_EQ(edit(name)->maxLength(), 32767) << name;  // Qt's own ceiling: no limit of ours
        EXPECT_EQ(edit(name)->font().pixelSize(), 12) << name;
        // Only the first font family is compared; substitutes may follow it in the list.
        EXPECT_EQ(edit(name)->font().families().value(0), QStringLiteral("System")) << name;
    }
    // The grip is enabled although the minimum and maximum sizes are equal.
    EXPECT_TRUE(child<QStatusBar>(form, "StatusBar1")->isSizeGripEnabled());
    EXPECT_TRUE(child<QStatusBar>(form, "StatusBar1")->currentMessage().isEmpty());
}

TEST_F(CreationWindow, DarkLookWithWhiteTextInBlackEdits) {
    // Polishing applies the style, so the palettes read below reflect it.
    form->ensurePolished();
    for (QWidget* w : form->findChildren<QWidget*>()) w->ensurePolished();
    // A lightness below 80 out of 255 counts as dark; the exact colour is not pinned.
    EXPECT_LT(form->palette().color(QPalette::Window).lightness(), 80);
    for (const char* name : {"Edit1", "Edit5"}) {
        EXPECT_EQ(edit(name)->palette().color(QPalette::Base), QColor(Qt::black)) << name;
        EXPECT_EQ(edit(name)->palette().color(QPalette::Text), QColor(Qt::white)) << name;
    }
    for (const char* name : {"Label4", "Label2", "Label9"}) {
        EXPECT_EQ(child<QLabel>(form, name)->palette().color(QPalette::WindowText),
                  QColor(Qt::white))
            << name;
    }
}

TEST_F(CreationWindow, OpensCentredWithTheProposalAndTheDesignedMask) {
    // The adapter query reports one configured adapter and one with an all-zero address. The
    // proposal must not clash with what the adapters report.
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}}),
                        adapter_with({{"0.0.0.0", "0.0.0.0"}})};
    // The scripted random fake hands these out in order. The expected segment follows from them
    // together with the adapters.
    random.draws = {23, 42};
    // Runs before show(), so the proposal is already in Edit5 when the window appears.
    mkgroupfrm.FormCreate();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    expect_centred(form);
    EXPECT_EQ(edit("Edit5")->text(), QStringLiteral("10.173.42.0"));
    EXPECT_EQ(edit("Edit6")->text(), QStringLiteral("255.255.255.0"));
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"})
        EXPECT_TRUE(edit(name)->text().isEmpty()) << name;
    // The grip has no object name and is found by type under the status bar.
    const auto* grip = child<QStatusBar>(form, "StatusBar1")->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    form->close();
}

TEST_F(CreationWindow, HoldingTheEyeButtonShowsThePasswordUntilReleased) {
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    for (auto [edit_name, button_name] :
         {std::pair{"Edit2", "PasswordEditButton1"}, std::pair{"Edit4", "PasswordEditButton2"}}) {
        QLineEdit* password = edit(edit_name);
        auto* button = child<QToolButton>(form, button_name);
        password->setText(QStringLiteral("s3cret"));
        // Without focus, pressing the button leaves keyboard focus where it was.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // Between the press and the release, the text must be readable.
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal) << edit_name;
        EXPECT_EQ(password->displayText(), QStringLiteral("s3cret"));
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password) << edit_name;
        // displayText() shows mask characters again, while text() still holds the real value.
        EXPECT_NE(password->displayText(), QStringLiteral("s3cret"));
        EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    }
    form->close();
}

TEST_F(CreationWindow, FocusInAndOutOfEdit2ReachTheHandlersAndChangeNothing) {
    int enters = 0;
    int exits = 0;
    // Wraps the form's own focus handlers in counters. Both the call and its effect are checked,
    // and the click handler is left empty.
    view->bind({.Edit2Enter =
                    [&] {
                        ++enters;
                        mkgroupfrm.Edit2Enter();
                    },
                .Edit2Exit =
                    [&] {
                        ++exits;
                        mkgroupfrm.Edit2Exit();
                    },
                .Button1Click = {}});
    view->show();
    // Waits for an active window, not only an exposed one, because focus-in and focus-out events
    // need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    edit("Edit2")->setText(QStringLiteral("pw"));
    view->set_focus(platform::MkgroupField::Edit2);
    // Focus events are delivered through the event loop, hence the waits.
    ASSERT_TRUE(wait_for([&] { return enters == 1; }));
    view->set_focus(platform::MkgroupField::Edit3);
    ASSERT_TRUE(wait_for([&] { return exits == 1; }));
    // Neither handler alters what was typed.
    EXPECT_EQ(edit("Edit2")->text(), QStringLiteral("pw"));
    EXPECT_TRUE(edit("Edit3")->hasFocus());
    form->close();
}

// Works without showing the window. The trailing space shows that text passes through untrimmed in
// both directions.
TEST_F(CreationWindow, FieldsReadAndWrittenThroughTheInterface) {
    view->set_text(platform::MkgroupField::Edit1, u"我的网络 ");
    EXPECT_EQ(edit("Edit1")->text(), QString::fromUtf16(u"我的网络 "));
    edit("Edit4")->setText(QStringLiteral("typed"));
    EXPECT_EQ(view->text(platform::MkgroupField::Edit4), u"typed");
}

TEST_F(CreationWindow, AnUncaughtHandlerErrorIsShownWithTheFullStopRuleAndTheWindowGoesOn) {
    // The bound handler reads this pointer at click time, so each click raises the case set just
    // before it.
    const UncaughtErrorCase* current = nullptr;
    bind_create_button_to_raise(*view, current);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Kept alive across the whole loop, closing the one box each click produces.
    BoxCloser closer;
    for (const UncaughtErrorCase& c : uncaught_error_cases) {
        current = &c;
        // The handler raises, and the error box opens in a nested loop. The closer dismisses it
        // before mouseClick returns, which is why the box is already recorded.
        QTest::mouseClick(child<QPushButton>(form, "Button1"), Qt::LeftButton);
        ASSERT_FALSE(closer.boxes.empty());
        EXPECT_EQ(closer.boxes.back().text, q(c.shown));
        EXPECT_EQ(closer.boxes.back().icon, QMessageBox::NoIcon);
        EXPECT_EQ(closer.boxes.back().buttons, 1);
        EXPECT_TRUE(form->isVisible());
    }
    // Exactly one box per case, with none left over or added.
    EXPECT_EQ(closer.boxes.size(), std::size(uncaught_error_cases));
    // Typing after all the errors proves the window still takes input.
    QTest::keyClicks(edit("Edit1"), QStringLiteral("still usable"));
    EXPECT_EQ(edit("Edit1")->text(), QStringLiteral("still usable"));
    form->close();
}

// The success window with the real clipboard.
struct SuccessWindow : testing::Test {
    std::unique_ptr<platform::MkgroupWindow> creation = platform::make_mkgroup_window();
    // Built with the creation window passed in.
    std::unique_ptr<platform::SuccessWindow> view = platform::make_success_window(*creation);
    // The real clipboard, built over the success view.
    std::unique_ptr<platform::Clipboard> clipboard = platform::make_clipboard(*view);
    Taddokfrm addokfrm{*view, *clipboard};
    QWidget* form = top_level("addokfrm");

    // Shows the window modally and runs `inside` once it is up; then closes it.
    void while_shown(const std::function<void()>& inside) {
        bool ran = false;
        // Queued before ShowModal, so it runs inside the modal loop. Closing the form ends that
        // loop and lets ShowModal return.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
            inside();
            ran = true;
            form->close();
        });
        addokfrm.ShowModal();
        // False if the modal loop never ran the queued call.
        EXPECT_TRUE(ran);
    }
};

TEST_F(SuccessWindow, LayoutTextsAndFixedBorder) {
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf16(u"恭喜您,网络创建成功"));
    expect_fixed_with_close_box_only(form, QSize(465, 336));
    expect_components(form, {
                                {"groupbox1", "addokfrm", {16, 8, 433, 105}, u"请牢记以下信息  "},
                                {"Label1", "groupbox1", {24, 24, 89, 25}, u"网络名称:"},
                                {"Label2", "groupbox1", {24, 64, 89, 25}, u"加入密码:"},
                                {"Edit1", "groupbox1", {112, 24, 273, 25}, u""},
                                {"Edit2", "groupbox1", {112, 64, 273, 25}, u""},
                                {"GroupBox2",
                                 "addokfrm",
                                 {16, 120, 433, 169},
                                 u"如果您想邀请好友加入，请把下面这段话通过QQ发给他们吧"},
                                {"Memo1", "GroupBox2", {16, 32, 385, 121}, nullptr},
                                {"Button1", "addokfrm", {144, 296, 145, 25}, u"复制邀请语"},
                            });
    auto* name = child<QLineEdit>(form, "Edit1");
    auto* password = child<QLineEdit>(form, "Edit2");
    auto* memo = child<QPlainTextEdit>(form, "Memo1");
    // The name stays editable, while the password field is read-only and shown in clear.
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_TRUE(password->isReadOnly());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    for (QLineEdit* e : {name, password}) {
        e->ensurePolished();
        // Only the horizontal-centre bits are compared; the vertical alignment is not pinned.
        EXPECT_EQ(e->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        EXPECT_EQ(e->font().pixelSize(), 16);
        EXPECT_EQ(e->palette().color(QPalette::Text), QColor(Qt::yellow));
    }
    memo->ensurePolished();
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::white));
}

TEST_F(SuccessWindow, ShowsWhatTheCreateActionFilledInModallyAndCentred) {
    // The leading and trailing spaces check that the fields show the text exactly as set.
    addokfrm.set_Edit1(u" My Net ");
    addokfrm.set_Edit2(u"Pass word");
    addokfrm.set_Memo1(invitation_text(u" My Net ", u"Pass word", u"http://dl.example/dl.php"));
    while_shown([&] {
        // Confirms the window is shown modally and not merely visible.
        EXPECT_EQ(QApplication::activeModalWidget(), form);
        expect_centred(form);
        EXPECT_EQ(child<QLineEdit>(form, "Edit1")->text(), QStringLiteral(" My Net "));
        EXPECT_EQ(child<QLineEdit>(form, "Edit2")->text(), QStringLiteral("Pass word"));
        // The lone CR splits the invitation into two paragraphs.
        EXPECT_EQ(child<QPlainTextEdit>(form, "Memo1")->document()->blockCount(), 2);
    });
    // while_shown has closed the window once the checks ran.
    EXPECT_FALSE(form->isVisible());
}

TEST_F(SuccessWindow, CopyButtonPutsTheInvitationWithCrLfOnTheClipboardEachTime) {
    const std::u16string invitation = invitation_text(u"net", u"pw", u"http://dl.example/dl.php");
    addokfrm.set_Memo1(invitation);
    std::u16string expected = invitation;
    // The expected clipboard text turns the invitation's CR into CR LF. find must find a CR,
    // because npos would make replace throw.
    expected.replace(expected.find(u'\r'), 1, u"\r\n");

    // Each press opens a confirmation box, which the closer dismisses inside the modal loop.
    BoxCloser closer;
    while_shown([&] {
        for (int press = 1; press <= 2; ++press) {
            // Cleared first, so each press must put the text there anew.
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(child<QPushButton>(form, "Button1"), Qt::LeftButton);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), q(expected)) << press;
            // The press also selects the whole memo. The selected length equals the invitation's
            // because the CR becomes a single paragraph separator.
            EXPECT_EQ(child<QPlainTextEdit>(form, "Memo1")->textCursor().selectedText().size(),
                      static_cast<qsizetype>(invitation.size()));
        }
    });
    // Two presses give exactly two boxes.
    ASSERT_EQ(closer.boxes.size(), 2u);
    for (const Box& box : closer.boxes) {
        EXPECT_EQ(box.text, QString::fromUtf16(u"邀请语已经复制到系统剪贴板!"));
        EXPECT_EQ(box.buttons, 1);
    }
}

TEST_F(SuccessWindow, AnEditedMemoIsWhatTheButtonCopies) {
    addokfrm.set_Memo1(u"first\rsecond");
    BoxCloser closer;
    while_shown([&] {
        // Replaces the text given through set_Memo1, so the copy must read the memo at click time.
        child<QPlainTextEdit>(form, "Memo1")->setPlainText(QStringLiteral("changed\nby hand"));
        QTest::mouseClick(child<QPushButton>(form, "Button1"), Qt::LeftButton);
    });
    // The LF typed into the memo comes out as CR LF.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("changed\r\nby hand"));
}

// The program's start on the real application object and windows.
struct ProgramStart : testing::Test {
    // Members rather than locals, so they last as long as the application object built from them.
    // argv ends in the null entry.
    int argc = 1;
    // Eight bytes: seven letters plus the terminating null.
    char name[8] = "mkgroup";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<platform::ToolApplication> application =
        platform::make_tool_application(argc, argv);
    std::unique_ptr<platform::MkgroupWindow> view = platform::make_mkgroup_window();
    FakeSuccessWindow success_window;
    FakeClipboard clipboard;
    FakeAdapterQuery adapters;
    ScriptedRandom random;
    Taddokfrm addokfrm{success_window, clipboard};
    Tmkgroupfrm mkgroupfrm{*view, addokfrm, *application, nullptr, adapters, random};
    QWidget* form = top_level("mkgroupfrm");
};

TEST_F(ProgramStart, ClosingTheWindowEndsTheProgramWithCode0) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}})};
    // Queued before run_mkgroup, so it runs once the event loop is turning. Closing the only
    // window must make run_mkgroup return 0.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(child<QLineEdit>(form, "Edit5")->text().isEmpty());
        form->close();
    });
    EXPECT_EQ(run_mkgroup(*application, *view, mkgroupfrm), 0);
}

TEST_F(ProgramStart, WithoutASnapshotTheWindowOpensEmptyAndTheFailureIsShownOnce) {
    // The adapter query fails with this code, so no proposal is made and Edit5 stays empty.
    adapters.result = platform::error_buffer_overflow;
    bool visible_at_box = false;
    // Closing the form after the box is dismissed is what ends the run.
    BoxCloser closer([&] { form->close(); });
    // Captures whether the window was already shown by the time the loop first ran queued calls.
    QTimer::singleShot(0, [&] { visible_at_box = form->isVisible(); });
    EXPECT_EQ(run_mkgroup(*application, *view, mkgroupfrm), 0);
    EXPECT_TRUE(visible_at_box);
    ASSERT_EQ(closer.boxes.size(), 1u);
    EXPECT_EQ(closer.boxes[0].text, QStringLiteral("System Error.  Code: 111.\nText of 111."));
    EXPECT_TRUE(child<QLineEdit>(form, "Edit5")->text().isEmpty());
}

TEST_F(ProgramStart, TerminateEndsTheEventLoopWithCode0) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}})};
    // Posted before the loop starts, and handled once it runs. Terminating from inside the loop
    // must still yield 0.
    application->post([&] { application->terminate(); });
    EXPECT_EQ(run_mkgroup(*application, *view, mkgroupfrm), 0);
    // The window can still be open after terminate, so it is closed here.
    form->close();
}

}  // namespace
}  // namespace zendra

int main(int argc, char** argv) {
    // Set before the QApplication exists, so Qt uses the offscreen platform and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // One application object serves every test; the fixtures' windows and timers depend on it.
    QApplication application(argc, argv);
    // Runs after QApplication, which has already removed the Qt arguments it recognises from argv.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
