// The creation window in Qt Widgets, every component at its designed place and size.
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QWindow>

#include <array>
#include <memory>

#include "platform/linux/tool_widgets.h"
#include "platform/tool_ui.h"

namespace zendra::platform {
namespace {

// Calls back when the watched widget gains or loses the keyboard focus.
class FocusWatcher final : public QObject {
public:
    FocusWatcher(QObject* parent, std::function<void()> on_enter, std::function<void()> on_exit)
        : QObject(parent), on_enter_(std::move(on_enter)), on_exit_(std::move(on_exit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) on_enter_();
        if (event->type() == QEvent::FocusOut) on_exit_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_enter_;
    std::function<void()> on_exit_;
};

// Installed on the application while the create action's request runs: drops the
// keyboard, input-method, mouse and drag-and-drop input of one form, and takes its close,
// which hides the form without ending the program. Input is taken at the form's window
// already, before the window hands it to a component (a click there would move the focus
// first) and before shortcuts see it; what is sent to a component directly is taken there.
class RequestInputFilter final : public QObject {
public:
    explicit RequestInputFilter(QWidget* form) : form_(form) {}

    bool closed() const { return closed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == form_) {
            event->ignore();
            form_->hide();
            closed_ = true;
            return true;
        }
        return is_input(event->type()) && in_form(watched);
    }

private:
    static bool is_input(QEvent::Type type) {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    bool in_form(QObject* watched) const {
        if (watched == form_->windowHandle()) return true;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        return widget == form_ || form_->isAncestorOf(widget);
    }

    QWidget* form_;
    bool closed_ = false;
};

// A small eye, the sign of the hold-to-show button.
QIcon eye_icon() {
    QPixmap pixmap(18, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1.5));
    painter.drawEllipse(QRectF(1, 1.5, 16, 9));
    painter.setBrush(QColor(0xd0, 0xd0, 0xd0));
    painter.drawEllipse(QRectF(6.5, 3.5, 5, 5));
    return QIcon(pixmap);
}

QLabel* label(QWidget* parent, const char* name, const char16_t* text, QRect place) {
    auto* l = new QLabel(QString::fromUtf16(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(place);
    return l;
}

// The three hints write in white in the default size and wrap as their box allows.
QLabel* hint(QWidget* parent, const char* name, const char16_t* text, QRect place) {
    QLabel* l = label(parent, name, text, place);
    l->setStyleSheet(QStringLiteral("color: white;"));
    l->setFont(system_font(12));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QLineEdit* make_edit(QWidget* parent, const char* name, QRect place) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    e->setFont(system_font(12));
    return e;
}

// The button inside a password edit: while it is held down the edit shows its text.
void add_password_button(QLineEdit* edit, const char* name) {
    edit->setEchoMode(QLineEdit::Password);
    auto* button = new QToolButton(edit);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setIcon(eye_icon());
    button->setIconSize(QSize(18, 12));
    button->setGeometry(edit->width() - 28 - 2, (edit->height() - 26) / 2, 28, 26);
    edit->setTextMargins(0, 0, 28, 0);
    QObject::connect(button, &QToolButton::pressed, edit,
                     [edit] { edit->setEchoMode(QLineEdit::Normal); });
    QObject::connect(button, &QToolButton::released, edit,
                     [edit] { edit->setEchoMode(QLineEdit::Password); });
}

class QtMkgroupWindow final : public MkgroupWindow {
public:
    QtMkgroupWindow() : form_(std::make_unique<QWidget>()) {
        QWidget* form = form_.get();
        form->setObjectName(QStringLiteral("mkgroupfrm"));
        form->setWindowTitle(QString::fromUtf16(u"创建一个虚拟网络"));
        make_fixed_window(form, 404, 378);
        apply_dark_style(form);
        build_network_box(form);
        build_address_box(form);

        auto* button = new QPushButton(QString::fromUtf16(u"创建我的虚拟网络"), form);
        button->setObjectName(QStringLiteral("Button1"));
        button->setGeometry(104, 312, 161, 33);
        button->setFont(system_font(12));
        QObject::connect(button, &QPushButton::clicked, form,
                         [this] { call(handlers_.Button1Click); });

        auto* status = new QStatusBar(form);
        status->setObjectName(QStringLiteral("StatusBar1"));
        status->setGeometry(0, 356, 404, 22);
        status->setSizeGripEnabled(true);

        focus_watcher_ = new FocusWatcher(
            form, [this] { call(handlers_.Edit2Enter); }, [this] { call(handlers_.Edit2Exit); });
        edits_[1]->installEventFilter(focus_watcher_);
    }

    // Taking the window down moves the focus away; the handlers' owner may be gone by then.
    ~QtMkgroupWindow() override {
        if (request_filter_) stop_filtering();
        edits_[1]->removeEventFilter(focus_watcher_);
        handlers_ = {};
    }

    void bind(Handlers handlers) override { handlers_ = std::move(handlers); }

    std::u16string text(MkgroupField field) const override {
        return from_qstring(edit(field)->text());
    }

    void set_text(MkgroupField field, std::u16string_view text) override {
        edit(field)->setText(to_qstring(text));
    }

    void set_focus(MkgroupField field) override { edit(field)->setFocus(Qt::OtherFocusReason); }

    void show_message(std::u16string_view text) override { show_message_box(form_.get(), text); }

    void show() override {
        centre_on_screen(form_.get());
        form_->show();
    }

    void begin_request() override {
        request_filter_ = std::make_unique<RequestInputFilter>(form_.get());
        QApplication::instance()->installEventFilter(request_filter_.get());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A text half composed in the input method is dropped, not finished into a field
        // while the request runs or after it.
        QGuiApplication::inputMethod()->reset();
    }

    bool end_request() override {
        // Input that came after the request's wait took its last events is still queued:
        // handed on now, it is dropped, rather than acted on once the window takes input
        // again (Enter pressed again just as the reply came would send a second request).
        QCoreApplication::processEvents();
        QGuiApplication::inputMethod()->reset();
        const bool closed = request_filter_->closed();
        stop_filtering();
        return closed;
    }

private:
    void stop_filtering() {
        QApplication::restoreOverrideCursor();
        QApplication::instance()->removeEventFilter(request_filter_.get());
        request_filter_.reset();
    }

    void build_network_box(QWidget* form) {
        auto* box = new QGroupBox(QString::fromUtf16(u"网络基本信息   "), form);
        box->setObjectName(QStringLiteral("GroupBox1"));
        box->setGeometry(0, 0, 404, 201);
        box->setFont(system_font(12));
        label(box, "Label1", u"网络名称", {16, 38, 73, 25})->setFont(system_font(12));
        edits_[0] = make_edit(box, "Edit1", {96, 38, 145, 32});
        label(box, "Label3", u"网络密码", {16, 75, 73, 25})->setFont(system_font(12));
        edits_[1] = make_edit(box, "Edit2", {96, 75, 145, 32});
        add_password_button(edits_[1], "PasswordEditButton1");
        label(box, "Label6", u"管理邮箱", {16, 111, 73, 25})->setFont(system_font(12));
        edits_[2] = make_edit(box, "Edit3", {96, 111, 145, 32});
        label(box, "Label8", u"管理密码", {16, 149, 73, 25})->setFont(system_font(12));
        edits_[3] = make_edit(box, "Edit4", {96, 149, 145, 32});
        add_password_button(edits_[3], "PasswordEditButton2");
        hint(box, "Label4", u"字母和数字的组合", {248, 40, 193, 17});
        hint(box, "Label2", u"其他计算机必须使用这个密码,才能加入您的网络", {248, 64, 153, 49});
    }

    void build_address_box(QWidget* form) {
        auto* box = new QGroupBox(QString::fromUtf16(u"IP地址分配信息  "), form);
        box->setObjectName(QStringLiteral("GroupBox2"));
        box->setGeometry(0, 201, 404, 104);
        box->setFont(system_font(12));
        hint(box, "Label9", u"如果您不是专业人士,请勿修改以下配置", {16, 32, 297, 25});
        label(box, "Label5", u"IP 网段", {16, 56, 81, 25})->setFont(system_font(12));
        edits_[4] = make_edit(box, "Edit5", {96, 56, 105, 32});
        label(box, "Label7", u"/", {205, 56, 15, 25})->setFont(system_font(12));
        edits_[5] = make_edit(box, "Edit6", {216, 56, 113, 32});
        edits_[5]->setText(QStringLiteral("255.255.255.0"));
    }

    QLineEdit* edit(MkgroupField field) const { return edits_[static_cast<std::size_t>(field)]; }

    static void call(const std::function<void()>& handler) {
        if (handler) handler();
    }

    std::unique_ptr<QWidget> form_;
    std::array<QLineEdit*, 6> edits_{};
    FocusWatcher* focus_watcher_ = nullptr;
    std::unique_ptr<RequestInputFilter> request_filter_;
    Handlers handlers_;
};

}  // namespace

std::unique_ptr<MkgroupWindow> make_mkgroup_window() { return std::make_unique<QtMkgroupWindow>(); }

}  // namespace zendra::platform
